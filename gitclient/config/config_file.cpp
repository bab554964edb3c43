/*
 * Reads the Git directory's "config" file through with_os_errors_as_errors and parses it; a
 * missing file gives an empty Config instead of an error.
 */
#include "gitclient/config/config_file.h"

#include <optional>

#include "gitclient/os_errors.h"
#include "platform/file_system.h"

namespace gitclient {

Config read_repository_config(const std::string& git_dir) {
  std::optional<std::string> text = with_os_errors_as_errors(
      [&] { return platform::read_file_if_exists(platform::join_path(git_dir, "config")); });
  if (!text) return Config();
  return Config::parse(*text);
}

}  // namespace gitclient
