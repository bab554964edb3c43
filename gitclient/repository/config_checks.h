// The checks that opening a repository makes on its configuration.
#pragma once

#include <cstdint>
#include <string_view>

#include "gitclient/config/config.h"

namespace gitclient {

// Validates what the rest of the client relies on, whether or not this run
// uses it: every remote's "fetch" refspecs, every [branch "<name>"] section
// (its name, "merge" and "rebase"), and "pack.window". Throws Error with the
// failure's text.
void validate_repository_config(const Config& config);

// The repository format: core.repositoryformatversion must be absent, "0"
// or "1", and the section [extensions] may name nothing but "noop" (and
// "noop-v1" in version 1). Throws Error with the failure's text.
void check_repository_format(const Config& config);

// A decimal whole number below 2^32, as "pack.window" must be; throws Error
// naming the value otherwise.
uint32_t parse_window_size(std::string_view text);

}  // namespace gitclient
