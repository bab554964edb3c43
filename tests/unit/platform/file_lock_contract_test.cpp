// What every implementation of platform/file_lock.h and platform/mapped_file.h
// does alike.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/mapped_file.h"
#include "platform/os_error.h"
#include "scratch_dir.h"

namespace {

using platform::File;
using platform::FileLock;
using platform_test::ScratchDir;

// Two File handles on the same path, so the lock must hold between handles and not just within one
// handle.
TEST(FileLockContract, AnExclusiveLockWaitsForTheHolder) {
  ScratchDir scratch;
  File first = File::open(scratch / "lock", File::Mode::kCreateReadWrite);
  File second = File::open(scratch / "lock", File::Mode::kReadWrite);
  FileLock held = FileLock::lock_exclusive(first);
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    FileLock lock = FileLock::lock_exclusive(second);
    taken = true;
  });
  // The 200 ms pause gives the waiter time to take the lock if it wrongly could; taken still being
  // false means it is blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken) << "the second handle took a lock that the first holds";
  // Unlocking lets the waiter's lock_exclusive return and set taken. Joining first makes the check
  // below free of races.
  held.unlock();
  waiter.join();
  EXPECT_TRUE(taken);

  // Shared locks go together.
  FileLock shared_first = FileLock::lock_shared(first);
  FileLock shared_second = FileLock::lock_shared(second);
  EXPECT_TRUE(shared_first.is_locked() && shared_second.is_locked());
}

TEST(MappedFileContract, MapsTheWholeFileAndNothingForAnEmptyOne) {
  ScratchDir scratch;
  // 70000 'p' bytes followed by "end" make 70003 bytes, so data() must cover the whole file,
  // including its tail.
  std::string content(70000, 'p');
  content += "end";
  File::open(scratch / "pack", File::Mode::kTruncateWrite).write_all(content);
  File::open(scratch / "empty", File::Mode::kTruncateWrite).close();
  // The file is read-only before mapping, so MappedFile::open must not need write access.
  platform::make_read_only(scratch / "pack");

  platform::MappedFile mapped = platform::MappedFile::open(scratch / "pack");
  EXPECT_EQ(mapped.data(), content);
  // After the move, the moved-to object holds the mapping and its size.
  platform::MappedFile moved = std::move(mapped);
  EXPECT_EQ(moved.size(), content.size());
  // An empty file maps to size 0 rather than failing.
  EXPECT_EQ(platform::MappedFile::open(scratch / "empty").size(), 0u);
  try {
    platform::MappedFile::open(scratch / "missing");
    ADD_FAILURE() << "mapped a missing file";
  } catch (const platform::OsError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("open " + (scratch / "missing") + ": ", 0), 0u);
    EXPECT_TRUE(platform::is_not_found(error.code()));
  }
}

}  // namespace
