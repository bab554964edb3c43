/*
 * Resolves a path to its real form by following symbolic links one component at a time. The path
 * is made absolute and its root canonicalised, and the rest is split into a queue of components.
 * Each component is checked with FindFirstFileExW, which also gives its name as stored on disk. A
 * link's target is read with FSCTL_GET_REPARSE_POINT, and its components go to the front of the
 * queue. directory_part gives the directory of a path without touching the disk.
 */
#include <windows.h>
// windows.h first
#include <winioctl.h>

#include <deque>
#include <vector>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/path_resolution.h"
#include "platform/windows/path_root.h"
#include "platform/windows/reparse_data.h"
#include "platform/windows/windows_text.h"

namespace platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Splits on either separator, drops empty pieces and puts them before what is pending, in their
// own order: "a\b" with [c] pending gives [a, b, c].
void push_components_front(std::string_view path, std::deque<std::string>& pending) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

// What FindFirstFile reports of one entry: its stored name and kind.
struct Entry {
  std::string name;
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
};

// A path without wildcards makes FindFirstFileExW report that one entry, with the link's own
// attributes rather than its target's. Throws if the entry doesn't exist.
Entry examine(const std::string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(long_path(path).c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE)
    throw_os_error("FindFirstFile", path, static_cast<int>(GetLastError()));
  FindClose(find);
  Entry entry;
  entry.name = to_utf8(data.cFileName);
  entry.attributes = data.dwFileAttributes;
  // For a reparse point, dwReserved0 holds its tag.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) entry.reparse_tag = data.dwReserved0;
  return entry;
}

std::string read_link(const std::string& path) {
  HANDLE handle =
      CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw_os_error("readlink", path, static_cast<int>(GetLastError()));
  NativeHandle owner = own_handle(handle);
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    throw_os_error("readlink", path, static_cast<int>(GetLastError()));
  }
  const auto* data = reinterpret_cast<const SymlinkReparseData*>(buffer.data());
  // Offsets and lengths are in bytes into the path buffer, hence the division by sizeof(wchar_t).
  std::wstring_view print(data->path + data->print_offset / sizeof(wchar_t),
                          data->print_length / sizeof(wchar_t));
  if (!print.empty()) return to_utf8(print);
  std::wstring_view substitute(data->path + data->substitute_offset / sizeof(wchar_t),
                               data->substitute_length / sizeof(wchar_t));
  if (substitute.starts_with(L"\\??\\")) substitute.remove_prefix(4);
  return to_utf8(substitute);
}

void drop_last_component(std::string& resolved, size_t root) {
  size_t separator = resolved.find_last_of("\\/");
  // Goes up one level but never above root. With root 3, "C:\a\b" becomes "C:\a", and "C:\a"
  // becomes "C:\".
  resolved.resize(separator == std::string::npos || separator < root ? root : separator);
}

}  // namespace

std::string resolve_symbolic_links(std::string_view path) {
  std::string absolute = absolute_path(path);
  size_t root_size = path_root_length(absolute);
  std::string resolved = canonical_root(std::string_view(absolute).substr(0, root_size));
  std::deque<std::string> pending;
  push_components_front(std::string_view(absolute).substr(root_size), pending);
  size_t root = resolved.size();
  // Counts every link followed in this call, so a cycle ends with ERROR_CANT_RESOLVE_FILENAME once
  // kMaxSymbolicLinks is passed.
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == ".") continue;
    // ".." drops the last resolved component. That component is already real, because links are
    // followed before anything after them.
    if (component == "..") {
      drop_last_component(resolved, root);
      continue;
    }
    std::string candidate = join_path(resolved, component);
    Entry entry = examine(candidate);
    if (entry.reparse_tag == IO_REPARSE_TAG_SYMLINK) {
      if (++links > kMaxSymbolicLinks) {
        throw OsError("too many symbolic links in " + std::string(path),
                      ERROR_CANT_RESOLVE_FILENAME);
      }
      std::string target = read_link(candidate);
      size_t target_root = path_root_length(target);
      if (target_root > 0) {
        // An absolute target: a new root, perhaps another volume.
        resolved = canonical_root(std::string_view(target).substr(0, target_root));
        root = resolved.size();
        target.erase(0, target_root);
      } else if (!target.empty() && is_separator(target.front())) {
        resolved.resize(root);  // the root of the volume walked so far
      }
      // A relative target is read from the link's directory: resolved does not yet hold the link's
      // name, so the target's components are simply queued.
      push_components_front(target, pending);
      continue;
    }
    // Junctions and mount points are not followed: they stop the walk as a
    // non-directory does.
    const bool directory = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && entry.reparse_tag == 0;
    // A component that is not a plain directory may only be the last one; otherwise the path is
    // not found.
    if (!directory && !pending.empty()) throw_os_error(ERROR_PATH_NOT_FOUND);
    // Appends the name as stored, so the result carries the case the disk keeps.
    resolved = join_path(resolved, entry.name);
  }
  return resolved;
}

// Returns the part before the last separator, with any run of separators before it dropped.
// "C:\a\\b" gives "C:\a", "b" gives ".", and "C:\a" or "C:\" give the canonical root "C:\".
std::string directory_part(std::string_view path) {
  const size_t root = path_root_length(path);
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string_view::npos) return ".";
  const size_t end = path.find_last_not_of("\\/", separator);
  if (separator < root || end == std::string_view::npos || end < root) {
    return canonical_root(path.substr(0, root));
  }
  return std::string(path.substr(0, end + 1));
}

}  // namespace platform
