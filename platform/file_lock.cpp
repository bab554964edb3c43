// The lifetime of a FileLock, the same on every platform: each implementation
// supplies the locking calls and unlock().
#include "platform/file_lock.h"

namespace platform {

FileLock::FileLock(FileLock&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    unlock();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

FileLock::~FileLock() { unlock(); }

}  // namespace platform
