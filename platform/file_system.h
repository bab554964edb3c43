// Files and directories.
//
// Paths are UTF-8 texts in the platform's own form. Functions that fail throw
// OsError with "<operation> <path>: <system message>"; functions whose name
// says "if_exists" or that return std::optional report a missing entry as
// a value instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_handle.h"

namespace platform {

// The platform's path separator.
char path_separator();
// Joins two path parts with one separator.
std::string join_path(std::string_view base, std::string_view name);
bool is_absolute_path(std::string_view path);
// Makes a path absolute against the current directory (no link resolution, no cleaning).
std::string absolute_path(std::string_view path);

struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

struct FileStatus {
  FileType type = FileType::kOther;
  uint64_t size = 0;
  bool owner_executable = false;  // the owner's execute bit
  uint32_t permissions = 0;       // permission bits as the platform reports them
  FileTime modified;
  FileTime changed;  // status change time here; creation time on Windows
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t user = 0;
  uint32_t group = 0;
};

// Status of the entry itself (a symbolic link is not followed); nothing when it is missing.
std::optional<FileStatus> lstat_if_exists(const std::string& path);
// Status following symbolic links; nothing when it is missing.
std::optional<FileStatus> stat_if_exists(const std::string& path);

// The whole content of a file.
std::string read_file(const std::string& path);
// The whole content, or nothing when the file is missing.
std::optional<std::string> read_file_if_exists(const std::string& path);

// Creates a directory and its missing parents with the given permission bits.
void create_directories(const std::string& path, uint32_t permissions = 0755);
// Renames, replacing the destination where the platform allows it.
void rename_path(const std::string& from, const std::string& to);
// Renames `from` to `to` unless an entry named `to` exists: then false, and
// nothing is renamed. Nobody ever sees `to` half made.
bool rename_if_absent(const std::string& from, const std::string& to);
// Removes a file or an empty directory.
void remove_path(const std::string& path);
// Removes a file, or a directory with everything in it; a missing entry is no error.
void remove_tree(const std::string& path);
// Names of the entries of a directory ("." and ".." left out), in no particular order.
std::vector<std::string> list_directory(const std::string& path);
// Makes a file read-only; failures are ignored.
void make_read_only(const std::string& path) noexcept;

// The lengths that the file system holding a directory takes: of one name
// (a single path component) and of a whole path, each in the platform's own
// measure (bytes here, UTF-16 units on Windows). POSIX: pathconf's
// _PC_NAME_MAX and _PC_PATH_MAX.
class PathLimits {
 public:
  // The limits for entries below the directory at `directory`.
  static PathLimits of(const std::string& directory);

  bool name_fits(std::string_view name) const;
  // `full_path` as the platform's calls would be handed it.
  bool path_fits(std::string_view full_path) const;

 private:
  PathLimits(size_t name_max, size_t path_max) : name_max_(name_max), path_max_(path_max) {}
  size_t name_max_;
  size_t path_max_;  // counting the terminating NUL, as PATH_MAX does
};

// An open file. Closing happens on destruction.
class File {
 public:
  enum class Mode {
    kRead,             // existing file, read only
    kReadWrite,        // existing file, read and write
    kCreateReadWrite,  // created when missing, read and write
    kTruncateWrite,    // created when missing, truncated, write only
    kCreateNew,        // must not exist, read and write
  };

  File() = default;

  // Throws OsError ("open <path>: ...").
  static File open(const std::string& path, Mode mode, uint32_t permissions = 0644);
  // Nothing when the file is missing.
  static std::optional<File> open_if_exists(const std::string& path, Mode mode);

  bool is_open() const { return handle_.valid(); }
  const std::string& path() const { return path_; }

  // Reads up to buffer.size() bytes; returns the count, 0 at the end.
  size_t read(std::span<char> buffer);
  // Reads up to buffer.size() bytes at an offset without moving the position.
  size_t read_at(uint64_t offset, std::span<char> buffer);
  // Reads everything from the current position to the end.
  std::string read_all();
  void write_all(std::string_view data);
  void write_all_at(uint64_t offset, std::string_view data);
  void seek(uint64_t offset);
  void truncate(uint64_t size);
  uint64_t size();
  FileStatus status();
  void sync();
  void close();
  // The platform handle, for other platform units only.
  NativeHandle::Value native_handle() const { return handle_.get(); }

 private:
  friend class Directory;
  File(NativeHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}
  NativeHandle handle_;
  std::string path_;
};

}  // namespace platform
