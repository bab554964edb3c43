/*
 * Maps a whole file read-only and shared, and unmaps it when the MappedFile is destroyed or
 * assigned over. A move leaves the source null with size 0, so only one object unmaps.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/mapped_file.h"
#include "platform/os_error.h"

namespace platform {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (address_ != nullptr) ::munmap(address_, size_);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (address_ != nullptr) ::munmap(address_, size_);
}

MappedFile MappedFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_os_error("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    throw_os_error("stat", path, error);
  }
  size_t size = static_cast<size_t>(st.st_size);
  // An empty file gives an empty MappedFile without any mapping, since mmap rejects a length of 0.
  if (size == 0) {
    ::close(fd);
    return MappedFile();
  }
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  // errno is saved before close can change it; the mapping stays valid after the descriptor is
  // closed.
  int error = errno;
  ::close(fd);
  if (address == MAP_FAILED) throw_os_error("mmap", path, error);
  return MappedFile(address, size);
}

}  // namespace platform
