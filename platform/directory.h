// A directory held open as a handle, and the operations on the entries
// directly inside it.
//
// Every `name` is a single path component. No operation follows a symbolic
// link in that component: a link is seen, listed, read and removed as the link
// itself, and opening one as a file or a directory fails. Code that walks a
// path one component at a time through these handles therefore decides itself
// whether a link is followed, and a link swapped in between two calls cannot
// redirect a write. (POSIX: openat/fstatat/mkdirat/unlinkat/symlinkat with
// O_NOFOLLOW and AT_SYMLINK_NOFOLLOW; Windows: handle-relative NtCreateFile
// with FILE_FLAG_OPEN_REPARSE_POINT.)
//
// Failures throw OsError with "<operation> <full path>: <system message>".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/native_handle.h"

namespace platform {

class Directory {
 public:
  Directory() = default;

  // Opens the directory at a full path (links on the way to it are followed).
  static Directory open(const std::string& path);

  // The subdirectory `name`; nothing when no entry has that name. A link or
  // a non-directory there fails with "open <path>: ...".
  std::optional<Directory> open_child_if_exists(std::string_view name) const;
  Directory open_child(std::string_view name) const;

  // The status of the entry itself; nothing when it is missing.
  std::optional<FileStatus> status_if_exists(std::string_view name) const;

  // Creates or truncates a regular file, writes `data` and returns the status
  // of the written file. `permissions` apply at creation.
  FileStatus write_file(std::string_view name, std::string_view data, uint32_t permissions) const;
  // Creates the regular file `name`, which must not exist, open for writing.
  // `permissions` apply at creation. Fails with "open <path>: ...".
  File create_file(std::string_view name, uint32_t permissions) const;
  // Renames the entry `name` to `to_name` in `to` (this directory or another
  // on the same file system), replacing a file or link there. Fails with
  // "rename <path> <new path>: ..."; across file systems is_cross_device()
  // holds for its code.
  void rename_child(std::string_view name, const Directory& to, std::string_view to_name) const;
  // Passes the content of a regular file to `consume` in pieces.
  void read_file(std::string_view name, const std::function<void(std::string_view)>& consume) const;

  // The target of the symbolic link `name`.
  std::string read_link(std::string_view name) const;
  // Creates a symbolic link to `target`, written with "/" between its
  // components (the Windows counterpart turns them into backslashes). Returns
  // false, creating nothing, when the system refuses it for lack of the
  // privilege to create links (ERROR_PRIVILEGE_NOT_HELD; never on POSIX).
  bool create_symlink(std::string_view target, std::string_view name) const;

  void make_directory(std::string_view name, uint32_t permissions) const;
  // Removes a file or a symbolic link.
  void remove_file(std::string_view name) const;
  // Removes an empty directory.
  void remove_directory(std::string_view name) const;
  // Removes the directory when it is empty; false, removing nothing, when it is not.
  bool remove_directory_if_empty(std::string_view name) const;
  // Removes a file, a link, or a directory with everything in it; a missing entry is no error.
  void remove_tree(std::string_view name) const;

  // Names of the entries ("." and ".." left out), in no particular order.
  std::vector<std::string> list() const;

  // The full path of this directory, and of an entry in it.
  const std::string& path() const { return path_; }
  std::string child_path(std::string_view name) const { return join_path(path_, name); }

 private:
  Directory(NativeHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}
  NativeHandle handle_;
  std::string path_;
};

}  // namespace platform
