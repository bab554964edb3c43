/*
 * Looks up a bare program name in the directories of PATH and returns the first candidate that is
 * an executable file. search_path_directories splits the PATH value on the platform's list
 * separator and keeps only absolute entries, while find_executable refuses names with a directory
 * part and adds the platform's executable suffix when it is missing.
 */
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace platform {

std::vector<std::string> search_path_directories(std::string_view value) {
  std::vector<std::string> directories;
  const char separator = search_path_separator();
  while (!value.empty()) {
    size_t end = value.find(separator);
    std::string_view directory = value.substr(0, end);
    // With no separator left, the rest was the last entry and the loop ends; "a::b" yields an
    // empty middle entry, which is then dropped.
    value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
    // Relative entries (the empty one included) would name the current
    // directory, whose content is not ours to run.
    if (is_absolute_path(directory)) directories.emplace_back(directory);
  }
  return directories;
}

std::optional<std::string> find_executable(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find(path_separator()) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string file_name(name);
  const std::string_view suffix = executable_suffix();
  if (!suffix.empty() && !std::string_view(file_name).ends_with(suffix)) file_name += suffix;
  for (const std::string& directory : search_path_directories(get_env("PATH"))) {
    std::string candidate = join_path(directory, file_name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace platform
