// Validity of reference names, by the rules of git-check-ref-format.
//
// Reference names become paths below the Git directory, and many of them come
// from the server, so every name is checked before a file is read or written
// for it: a name such as "refs/tags/../../config" must never reach the disk.
#pragma once

#include <string_view>

namespace gitclient {

// True for a name of several components that git-check-ref-format accepts
// ("refs/heads/main"), and for a one-level name of upper-case letters and
// underscores ("HEAD", "FETCH_HEAD").
bool is_valid_reference_name(std::string_view name);

}  // namespace gitclient
