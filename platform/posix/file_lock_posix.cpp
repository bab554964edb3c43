/*
 * Takes advisory whole-file locks with flock on a File's descriptor, retrying calls a signal
 * interrupted; the FileLock keeps a pointer to that File, which must outlive it.
 */
#include <sys/file.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/os_error.h"

namespace platform {

namespace {
void lock_file(File& file, int operation) {
  while (::flock(static_cast<int>(file.native_handle()), operation) != 0) {
    if (errno != EINTR) throw_os_error("lock", file.path(), errno);
  }
}
}  // namespace

FileLock FileLock::lock_exclusive(File& file) {
  lock_file(file, LOCK_EX);
  return FileLock(&file);
}

FileLock FileLock::lock_shared(File& file) {
  lock_file(file, LOCK_SH);
  return FileLock(&file);
}

void FileLock::unlock() noexcept {
  if (file_ == nullptr) return;
  // Closing the file has already released its lock, so only an open file is unlocked.
  if (file_->is_open()) ::flock(static_cast<int>(file_->native_handle()), LOCK_UN);
  file_ = nullptr;
}

}  // namespace platform
