// Reading a repository's configuration: the file "config" of its Git
// directory and nothing else (no per-user or system file, no includes).
#pragma once

#include <string>

#include "gitclient/config/config.h"

namespace gitclient {

// The parsed configuration; a missing file is an empty configuration.
// Throws Error with the system's text when the file cannot be read, or the
// parser's "<line>:<column>: <message>".
Config read_repository_config(const std::string& git_dir);

}  // namespace gitclient
