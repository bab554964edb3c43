/*
 * Resolves every symbolic link in a path by walking it one component at a time from the root,
 * after making the path absolute. Components wait in a queue. A link's target is pushed onto the
 * front of the queue so it is walked before the rest, and an absolute target restarts from "/".
 * "." is skipped and ".." drops the last resolved component. More than kMaxSymbolicLinks links
 * throws ELOOP.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/path_resolution.h"

namespace platform {
namespace {

// Splits a path into its non-empty components, in order.
void push_components_front(std::string_view path, std::deque<std::string>& pending) {
  // The parts are collected first and then inserted as one block, so they keep their order at the
  // front of the queue.
  std::deque<std::string> parts;
  size_t start = 0;
  // The test uses <= so the final piece is seen. For example, "a//b/" yields "a" and "b", and the
  // empty pieces are skipped.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::string read_link(const std::string& path) {
  // readlink writes no terminating NUL and truncates silently, so a result that fills the buffer
  // doubles the buffer and tries again.
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) throw_os_error("readlink", path, errno);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

void drop_last_component(std::string& resolved) {
  size_t slash = resolved.find_last_of('/');
  // The root is kept: "/a/b" becomes "/a", "/a" becomes "/", and "/" stays "/".
  resolved.resize(slash == 0 ? 1 : slash);
}

}  // namespace

std::string resolve_symbolic_links(std::string_view path) {
  std::deque<std::string> pending;
  push_components_front(absolute_path(path), pending);
  std::string resolved = "/";
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      drop_last_component(resolved);
      continue;
    }
    std::string candidate = join_path(resolved, component);
    struct stat st;
    if (::lstat(candidate.c_str(), &st) != 0) throw_os_error("lstat", candidate, errno);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxSymbolicLinks) {
        throw OsError("too many symbolic links in " + std::string(path), ELOOP);
      }
      std::string target = read_link(candidate);
      if (!target.empty() && target.front() == '/') resolved.assign(1, '/');  // back to the root
      push_components_front(target, pending);
      continue;
    }
    // Only the final component may be something other than a directory.
    if (!S_ISDIR(st.st_mode) && !pending.empty()) throw_os_error(ENOTDIR);
    resolved = std::move(candidate);
  }
  return resolved;
}

std::string directory_part(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // Drop the separators before the last component too, but keep the root.
  size_t end = path.find_last_not_of('/', slash);
  if (end == std::string_view::npos) return "/";
  return std::string(path.substr(0, end + 1));
}

}  // namespace platform
