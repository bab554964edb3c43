/*
 * Works on the entries of one open directory through its descriptor. Each child is named relative
 * to that descriptor with the *at calls, and the stored path only builds child_path for error
 * texts. Child opens, file reads and file writes pass O_NOFOLLOW, so a symbolic link as the last
 * component fails instead of being followed. Each Directory that is opened carries its own
 * descriptor, which lets remove_tree descend without rebuilding paths.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/directory.h"
#include "platform/os_error.h"
#include "platform/posix/file_status_posix.h"

namespace platform {
namespace {

// A name handed to the *at calls, NUL-terminated; short names stay on the stack.
class CName {
 public:
  // A name must be shorter than the 256-byte buffer to leave room for the NUL; a name of 256 bytes
  // or more goes into long_.
  explicit CName(std::string_view name) {
    if (name.size() < sizeof buffer_) {
      name.copy(buffer_, name.size());
      buffer_[name.size()] = '\0';
      text_ = buffer_;
    } else {
      long_.assign(name);
      text_ = long_.c_str();
    }
  }
  const char* c_str() const { return text_; }

 private:
  char buffer_[256];
  std::string long_;
  const char* text_;
};

}  // namespace

Directory Directory::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_os_error("open", path, errno);
  return Directory(NativeHandle(fd), path);
}

std::optional<Directory> Directory::open_child_if_exists(std::string_view name) const {
  CName n(name);
  int fd =
      ::openat(descriptor(handle_), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing entry means absent; a name that is a file or a symbolic link makes openat
    // fail, and that error is thrown.
    if (errno == ENOENT) return std::nullopt;
    throw_os_error("open", child_path(name), errno);
  }
  return Directory(NativeHandle(fd), child_path(name));
}

Directory Directory::open_child(std::string_view name) const {
  std::optional<Directory> child = open_child_if_exists(name);
  if (!child) throw_os_error("open", child_path(name), ENOENT);
  return std::move(*child);
}

std::optional<FileStatus> Directory::status_if_exists(std::string_view name) const {
  CName n(name);
  struct stat st;
  if (::fstatat(descriptor(handle_), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // ENOTDIR also counts as absent, as when a leading part of a multi-part name is a file.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw_os_error("lstat", child_path(name), errno);
  }
  return to_file_status(st);
}

FileStatus Directory::write_file(std::string_view name, std::string_view data,
                                 uint32_t permissions) const {
  CName n(name);
  // An existing file is truncated and keeps its permission bits; permissions apply only to a new
  // file, reduced by the umask.
  int fd = ::openat(descriptor(handle_), n.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (fd < 0) throw_os_error("open", child_path(name), errno);
  NativeHandle closer(fd);
  while (!data.empty()) {
    ssize_t n_written = ::write(fd, data.data(), data.size());
    if (n_written < 0) {
      if (errno == EINTR) continue;
      throw_os_error("write", child_path(name), errno);
    }
    data.remove_prefix(static_cast<size_t>(n_written));
  }
  struct stat st;
  // The status comes from the still-open descriptor, so it describes the file just written.
  if (::fstat(fd, &st) != 0) throw_os_error("lstat", child_path(name), errno);
  return to_file_status(st);
}

File Directory::create_file(std::string_view name, uint32_t permissions) const {
  CName n(name);
  // O_EXCL makes this fail with EEXIST when any entry, a symbolic link included, already has the
  // name.
  int fd = ::openat(descriptor(handle_), n.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (fd < 0) throw_os_error("open", child_path(name), errno);
  return File(NativeHandle(fd), child_path(name));
}

void Directory::rename_child(std::string_view name, const Directory& to,
                             std::string_view to_name) const {
  CName from(name);
  CName target(to_name);
  if (::renameat(descriptor(handle_), from.c_str(), descriptor(to.handle_), target.c_str()) != 0) {
    throw_os_error("rename", child_path(name) + " " + to.child_path(to_name), errno);
  }
}

void Directory::read_file(std::string_view name,
                          const std::function<void(std::string_view)>& consume) const {
  CName n(name);
  int fd = ::openat(descriptor(handle_), n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw_os_error("open", child_path(name), errno);
  NativeHandle closer(fd);
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_os_error("read", child_path(name), errno);
    }
    if (got == 0) return;
    // consume gets each chunk of at most 64 KiB as it is read, never an empty one; the view is
    // valid only during the call.
    consume(std::string_view(buffer, static_cast<size_t>(got)));
  }
}

std::string Directory::read_link(std::string_view name) const {
  CName n(name);
  std::string target(256, '\0');
  for (;;) {
    ssize_t got = ::readlinkat(descriptor(handle_), n.c_str(), target.data(), target.size());
    if (got < 0) throw_os_error("readlink", child_path(name), errno);
    // readlinkat truncates silently, so a result that fills the buffer may be cut short, and the
    // buffer then doubles. A 300-byte target returns 256 the first time, then 300 out of 512, and
    // is trimmed to 300.
    if (static_cast<size_t>(got) < target.size()) {
      target.resize(static_cast<size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

bool Directory::create_symlink(std::string_view target, std::string_view name) const {
  // The target is copied only to get a NUL-terminated string.
  std::string t(target);
  CName n(name);
  if (::symlinkat(t.c_str(), descriptor(handle_), n.c_str()) != 0) {
    throw_os_error("symlink", t + " " + child_path(name), errno);
  }
  return true;
}

void Directory::make_directory(std::string_view name, uint32_t permissions) const {
  CName n(name);
  if (::mkdirat(descriptor(handle_), n.c_str(), permissions) != 0) {
    throw_os_error("mkdir", child_path(name), errno);
  }
}

void Directory::remove_file(std::string_view name) const {
  CName n(name);
  if (::unlinkat(descriptor(handle_), n.c_str(), 0) != 0)
    throw_os_error("remove", child_path(name), errno);
}

void Directory::remove_directory(std::string_view name) const {
  CName n(name);
  if (::unlinkat(descriptor(handle_), n.c_str(), AT_REMOVEDIR) != 0) {
    throw_os_error("remove", child_path(name), errno);
  }
}

bool Directory::remove_directory_if_empty(std::string_view name) const {
  CName n(name);
  if (::unlinkat(descriptor(handle_), n.c_str(), AT_REMOVEDIR) == 0) return true;
  // A directory that still has entries is reported with either code, so both mean not empty and
  // yield false.
  if (errno == ENOTEMPTY || errno == EEXIST) return false;
  throw_os_error("remove", child_path(name), errno);
}

void Directory::remove_tree(std::string_view name) const {
  // The status is taken without following links, so a link to a directory is removed as a file and
  // its target is left alone.
  std::optional<FileStatus> status = status_if_exists(name);
  if (!status) return;
  if (status->type == FileType::kDirectory) {
    Directory child = open_child(name);
    // Each level keeps its own directory open while its entries are removed, so open descriptors
    // grow with the depth of the tree.
    for (const std::string& entry : child.list()) child.remove_tree(entry);
    remove_directory(name);
    return;
  }
  remove_file(name);
}

std::vector<std::string> Directory::list() const {
  // fdopendir takes ownership of the descriptor it is given, so hand it a duplicate.
  int fd = ::openat(descriptor(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_os_error("open", path_, errno);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    // errno is saved before close can change it; after a failed fdopendir the descriptor is still
    // ours to close.
    int error = errno;
    ::close(fd);
    throw_os_error("open", path_, error);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno, cleared here, tells the
  // two apart.
  errno = 0;
  while (struct dirent* entry = ::readdir(dir.get())) {
    std::string_view entry_name(entry->d_name);
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  if (errno != 0) throw_os_error("readdirent", path_, errno);
  return names;
}

}  // namespace platform
