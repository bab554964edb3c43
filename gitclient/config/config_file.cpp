#include "gitclient/config/config_file.h"

#include <optional>

#include "gitclient/error.h"
#include "platform/file_system.h"
#include "platform/os_error.h"

namespace gitclient {

Config read_repository_config(const std::string& git_dir) {
  std::optional<std::string> text;
  try {
    text = platform::read_file_if_exists(platform::join_path(git_dir, "config"));
  } catch (const platform::OsError& error) {
    throw Error(error.what());
  }
  if (!text) return Config();
  return Config::parse(*text);
}

}  // namespace gitclient
