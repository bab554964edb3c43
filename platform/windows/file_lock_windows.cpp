/*
 * Locks a whole open File, shared or exclusive, with LockFileEx, which blocks until the lock is
 * granted. The returned FileLock remembers the File so that unlock can release the same range.
 */
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/os_error.h"

namespace platform {

namespace {
HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native_handle()); }

void lock_file(File& file, DWORD flags) {
  OVERLAPPED whole{};
  // The range starts at offset 0 and has the largest length the two DWORD halves allow, so it
  // covers every byte the file has or may grow to.
  if (!LockFileEx(handle_of(file), flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    throw_os_error("lock", file.path(), static_cast<int>(GetLastError()));
  }
}
}  // namespace

FileLock FileLock::lock_exclusive(File& file) {
  lock_file(file, LOCKFILE_EXCLUSIVE_LOCK);
  return FileLock(&file);
}

FileLock FileLock::lock_shared(File& file) {
  lock_file(file, 0);
  return FileLock(&file);
}

void FileLock::unlock() noexcept {
  if (file_ == nullptr) return;
  // Only a handle that is still open is unlocked. file_ is cleared either way, so a second unlock
  // does nothing.
  if (file_->is_open()) {
    OVERLAPPED whole{};
    UnlockFileEx(handle_of(*file_), 0, MAXDWORD, MAXDWORD, &whole);
  }
  file_ = nullptr;
}

}  // namespace platform
