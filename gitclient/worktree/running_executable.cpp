/*
 * Finds the program's own file when it sits directly in the working tree's top. Such a file is
 * moved into a numbered slot under the Git directory's "set-aside" directory so the update can
 * replace it, and remove_set_aside deletes those slots later.
 */
#include "gitclient/worktree/running_executable.h"

#include <exception>

#include "platform/file_system.h"
#include "platform/path_resolution.h"
#include "platform/process.h"

namespace gitclient {
namespace {

constexpr char kSetAsideDirectory[] = "set-aside";

}  // namespace

std::string running_executable_in(const std::string& root) {
  try {
    std::string resolved = platform::resolve_symbolic_links(platform::executable_path());
    std::string directory = platform::directory_part(resolved);
    // Only a file straight in the top matches, since one in a subdirectory has another directory
    // part; any failure to resolve gives "".
    if (directory != root || resolved.size() <= directory.size()) return "";
    size_t start = directory.size();
    if (resolved[start] == platform::path_separator()) ++start;
    return resolved.substr(start);
  } catch (const std::exception&) {
    return "";
  }
}

void set_aside(const std::string& git_dir, const std::string& full_path) {
  std::string directory = platform::join_path(git_dir, kSetAsideDirectory);
  platform::create_directories(directory);
  size_t slash = full_path.find_last_of(std::string("/") + platform::path_separator());
  std::string name = slash == std::string::npos ? full_path : full_path.substr(slash + 1);
  // The first free "name.N" from 1 up is taken: with "tool.exe.1" present, "tool.exe" goes to
  // "tool.exe.2".
  for (unsigned number = 1;; ++number) {
    std::string destination = platform::join_path(directory, name + "." + std::to_string(number));
    if (platform::lstat_if_exists(destination)) continue;
    platform::rename_path(full_path, destination);
    return;
  }
}

void remove_set_aside(const std::string& git_dir) noexcept {
  try {
    std::string directory = platform::join_path(git_dir, kSetAsideDirectory);
    if (!platform::lstat_if_exists(directory)) return;
    // Each entry is removed on its own, so one busy file keeps no other; removing the directory
    // then fails quietly while anything stays.
    for (const std::string& name : platform::list_directory(directory)) {
      try {
        platform::remove_path(platform::join_path(directory, name));
      } catch (const std::exception&) {
        // Still in use by a program that runs: a later run removes it.
      }
    }
    platform::remove_path(directory);
  } catch (const std::exception&) {
  }
}

}  // namespace gitclient
