// Advisory locks on whole open files, between processes.
//
// A FileLock holds the operating system's lock on a whole open file (flock
// here; LockFileEx over the whole range on Windows) until it is destroyed or
// unlock() is called. An exclusive lock waits while any other lock is held, a
// shared one only while an exclusive one is; "held" counts other processes
// and other open handles of this one. Closing the file also releases the
// lock, so a FileLock must not outlive its File.
//
// On Windows the lock is mandatory: while one handle holds it exclusively,
// reads through other handles fail, so readers of a file that others rewrite
// under the exclusive lock take the shared lock first (as here, where the
// lock is advisory, they do too).
#pragma once

#include "platform/file_system.h"

namespace platform {

class FileLock {
 public:
  // Waits for and takes the exclusive lock on `file`. Throws OsError ("lock <path>: ...").
  static FileLock lock_exclusive(File& file);
  // Waits for and takes a shared lock on `file`, for reading what exclusive holders write.
  static FileLock lock_shared(File& file);

  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool is_locked() const { return file_ != nullptr; }
  // Releases the lock early; the destructor then does nothing.
  void unlock() noexcept;

 private:
  explicit FileLock(File* file) : file_(file) {}
  File* file_ = nullptr;
};

}  // namespace platform
