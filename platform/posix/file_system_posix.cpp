/*
 * Implements the POSIX path helpers, the operations on whole paths and the File methods on an open
 * descriptor. Each failure becomes an OsError naming the operation and the path, and reads and
 * writes retry calls that a signal interrupted. read_file and read_file_if_exists go through File,
 * and remove_tree goes through lstat_if_exists and list_directory.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/posix/file_status_posix.h"

namespace platform {
char path_separator() { return '/'; }

std::string join_path(std::string_view base, std::string_view name) {
  std::string result(base);
  // A separator is added only when base lacks one: "a" and "b" give "a/b", and so do "a/" and "b";
  // an empty base returns name unchanged.
  if (!result.empty() && result.back() != '/') result.push_back('/');
  result.append(name);
  return result;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string absolute_path(std::string_view path) {
  if (is_absolute_path(path)) return std::string(path);
  // The buffer starts at PATH_MAX bytes and doubles while getcwd reports ERANGE; it is then cut at
  // the NUL.
  std::string cwd(PATH_MAX, '\0');
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) throw_os_error("getwd", "", errno);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  // "" and "." both give the current directory itself; other relative paths are appended without
  // cleaning, so "./x" becomes "<cwd>/./x".
  if (path.empty() || path == ".") return cwd;
  return join_path(cwd, path);
}

std::optional<FileStatus> lstat_if_exists(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // is_not_found decides which errors mean an absent path; every other error is thrown.
    if (is_not_found(errno)) return std::nullopt;
    throw_os_error("lstat", path, errno);
  }
  return to_file_status(st);
}

std::optional<FileStatus> stat_if_exists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (is_not_found(errno)) return std::nullopt;
    throw_os_error("stat", path, errno);
  }
  return to_file_status(st);
}

std::string read_file(const std::string& path) {
  File file = File::open(path, File::Mode::kRead);
  return file.read_all();
}

std::optional<std::string> read_file_if_exists(const std::string& path) {
  std::optional<File> file = File::open_if_exists(path, File::Mode::kRead);
  if (!file) return std::nullopt;
  return file->read_all();
}

void create_directories(const std::string& path, uint32_t permissions) {
  if (path.empty()) return;
  if (::mkdir(path.c_str(), permissions) == 0) return;
  int error = errno;
  if (error == EEXIST) {
    struct stat st;
    // An existing entry is accepted only if stat, which follows links, finds a directory; anything
    // else is reported as ENOTDIR.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw_os_error("mkdir", path, ENOTDIR);
  }
  if (error != ENOENT) throw_os_error("mkdir", path, error);
  size_t slash = path.find_last_of('/');
  // With no parent to create, as for "x" or "/x", the first mkdir's error is thrown as is.
  if (slash == std::string::npos || slash == 0) throw_os_error("mkdir", path, error);
  create_directories(path.substr(0, slash), permissions);
  // EEXIST on the retry is accepted because another process may have made the directory in
  // between.
  if (::mkdir(path.c_str(), permissions) != 0 && errno != EEXIST) {
    throw_os_error("mkdir", path, errno);
  }
}

void rename_path(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw_os_error("rename", from + " " + to, errno);
}

bool rename_if_absent(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE checks for an existing target and renames in one atomic step.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) throw_os_error("rename", from + " " + to, errno);
  // A file system without RENAME_NOREPLACE: a hard link fails the same way.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw_os_error("rename", from + " " + to, errno);
  }
  ::unlink(from.c_str());
  return true;
}

PathLimits PathLimits::of(const std::string& directory) {
  auto limit = [&](int name) {
    errno = 0;
    long value = ::pathconf(directory.c_str(), name);
    // pathconf returns -1 without setting errno when there is no limit, so errno is cleared first
    // to tell that case from a failure.
    if (value < 0) {
      if (errno != 0) throw_os_error("pathconf", directory, errno);
      return SIZE_MAX;  // no limit
    }
    return static_cast<size_t>(value);
  };
  return PathLimits(limit(_PC_NAME_MAX), limit(_PC_PATH_MAX));
}

bool PathLimits::name_fits(std::string_view name) const { return name.size() <= name_max_; }

bool PathLimits::path_fits(std::string_view full_path) const {
  // The path limit counts the terminating NUL, hence < here but <= for names: with a limit of
  // 4096, a path of 4095 bytes fits.
  return full_path.size() < path_max_;
}

void remove_path(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return;
  // A directory makes unlink fail with EISDIR on Linux or EPERM elsewhere; either one leads to
  // rmdir, whose own error is thrown if it fails too.
  if (errno == EISDIR || errno == EPERM) {
    if (::rmdir(path.c_str()) == 0) return;
  }
  throw_os_error("remove", path, errno);
}

void remove_tree(const std::string& path) {
  // lstat keeps a link to a directory from being descended; the link itself is unlinked.
  std::optional<FileStatus> status = lstat_if_exists(path);
  if (!status) return;
  if (status->type == FileType::kDirectory) {
    for (const std::string& name : list_directory(path)) remove_tree(join_path(path, name));
    if (::rmdir(path.c_str()) != 0) throw_os_error("remove", path, errno);
    return;
  }
  // ENOENT is ignored here, as when the entry vanished after the lstat.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_os_error("remove", path, errno);
}

std::vector<std::string> list_directory(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) throw_os_error("open", path, errno);
  std::vector<std::string> names;
  // errno is cleared because readdir returns null both at the end and on failure.
  errno = 0;
  while (struct dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) throw_os_error("readdirent", path, errno);
  return names;
}

void make_read_only(const std::string& path) noexcept {
  struct stat st;
  // Clears every write bit and keeps the rest; stat and chmod follow symbolic links, and failures
  // are ignored.
  if (::stat(path.c_str(), &st) == 0)
    ::chmod(path.c_str(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
}

namespace {
int open_flags(File::Mode mode) {
  switch (mode) {
    case File::Mode::kRead:
      return O_RDONLY;
    case File::Mode::kReadWrite:
      return O_RDWR;
    case File::Mode::kCreateReadWrite:
      return O_RDWR | O_CREAT;
    case File::Mode::kTruncateWrite:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case File::Mode::kCreateNew:
      return O_RDWR | O_CREAT | O_EXCL;
  }
  // A value outside the enumeration opens for reading only.
  return O_RDONLY;
}
}  // namespace

File File::open(const std::string& path, Mode mode, uint32_t permissions) {
  // permissions matter only when the mode creates a file.
  int fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, permissions);
  if (fd < 0) throw_os_error("open", path, errno);
  return File(NativeHandle(fd), path);
}

std::optional<File> File::open_if_exists(const std::string& path, Mode mode) {
  int fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC);
  if (fd < 0) {
    if (is_not_found(errno)) return std::nullopt;
    throw_os_error("open", path, errno);
  }
  return File(NativeHandle(fd), path);
}

size_t File::read(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(descriptor(handle_), buffer.data(), buffer.size());
    // Returns 0 only at end of file; a call may return fewer bytes than asked for.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw_os_error("read", path_, errno);
  }
}

size_t File::read_at(uint64_t offset, std::span<char> buffer) {
  for (;;) {
    ssize_t n =
        ::pread(descriptor(handle_), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw_os_error("read", path_, errno);
  }
}

std::string File::read_all() {
  std::string data;
  struct stat st;
  // The size from fstat only reserves capacity; reading continues from the current offset until
  // read returns 0.
  if (::fstat(descriptor(handle_), &st) == 0 && st.st_size > 0)
    data.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    size_t n = read(buffer);
    if (n == 0) break;
    data.append(buffer, n);
  }
  return data;
}

void File::write_all(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(descriptor(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error("write", path_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void File::write_all_at(uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(descriptor(handle_), data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error("write", path_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
    // The offset advances by each partial write, so the rest is written after it.
    offset += static_cast<uint64_t>(n);
  }
}

void File::seek(uint64_t offset) {
  if (::lseek(descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
    throw_os_error("seek", path_, errno);
}

void File::truncate(uint64_t size) {
  if (::ftruncate(descriptor(handle_), static_cast<off_t>(size)) != 0)
    throw_os_error("truncate", path_, errno);
}

uint64_t File::size() { return status().size; }

FileStatus File::status() {
  struct stat st;
  if (::fstat(descriptor(handle_), &st) != 0) throw_os_error("stat", path_, errno);
  return to_file_status(st);
}

void File::sync() {
  if (::fsync(descriptor(handle_)) != 0) throw_os_error("sync", path_, errno);
}

void File::close() {
  // An already closed handle makes this a no-op, so close may be called more than once.
  if (!handle_.valid()) return;
  if (!handle_.close()) throw_os_error("close", path_, errno);
}

}  // namespace platform
