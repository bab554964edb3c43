#include "platform/windows/path_root.h"

namespace platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Past "server\share" and the separator after it, starting at `at`.
size_t past_share(std::string_view path, size_t at) {
  size_t i = at;
  while (i < path.size() && !is_separator(path[i])) ++i;  // server
  // Each step stops at the end of path, so "\\srv" alone yields its whole length.
  if (i < path.size()) ++i;
  while (i < path.size() && !is_separator(path[i])) ++i;  // share
  if (i < path.size()) ++i;
  return i;
}

size_t past_drive(std::string_view path, size_t at) {
  // Skips "X:" and one separator after it when there is one: at 0, "C:\x" gives 3, "C:x" gives 2,
  // and "x" gives 0.
  if (path.size() >= at + 2 && is_letter(path[at]) && path[at + 1] == ':') {
    return at + 2 + (path.size() > at + 2 && is_separator(path[at + 2]) ? 1 : 0);
  }
  return at;
}

}  // namespace

size_t path_root_length(std::string_view path) {
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
    std::string_view rest = path.substr(4);
    if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") &&
        is_separator(rest[3])) {
      return past_share(path, 8);
    }
    return past_drive(path, 4);
  }
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]))
    return past_share(path, 2);
  size_t drive = past_drive(path, 0);
  return drive == 3 ? 3 : 0;  // "C:" alone is relative to that drive's current directory
}

std::string canonical_root(std::string_view root) {
  std::string result(root);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  size_t drive = result.starts_with("\\\\?\\") || result.starts_with("\\\\.\\") ? 4 : 0;
  if (result.size() > drive + 1 && result[drive + 1] == ':' && result[drive] >= 'a' &&
      result[drive] <= 'z') {
    // "c:/" becomes "C:\".
    result[drive] = static_cast<char>(result[drive] - 'a' + 'A');
  }
  // An empty root stays empty.
  if (!result.empty() && result.back() != '\\') result.push_back('\\');
  return result;
}

}  // namespace platform
