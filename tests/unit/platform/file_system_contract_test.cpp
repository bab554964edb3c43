// What every implementation of platform/file_system.h does alike.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os_error.h"
#include "scratch_dir.h"

namespace {

using platform::File;
using platform_test::ScratchDir;

// Runs the action and returns the message of the OsError it throws, storing the error's code
// through code when that is not null. It returns "no error" when nothing is thrown; exceptions of
// other types pass through.
std::string error_text(const std::function<void()>& action, int* code = nullptr) {
  try {
    action();
  } catch (const platform::OsError& error) {
    if (code != nullptr) *code = error.code();
    return error.what();
  }
  return "no error";
}

TEST(FileSystemContract, FileReadWritePositionsAndSize) {
  ScratchDir dir;
  const std::string path = dir / "data";
  {
    File file = File::open(path, File::Mode::kCreateReadWrite);
    file.write_all("hello, world");
    char buffer[5];
    // Reads 5 bytes from offset 7 of "hello, world", which is "world".
    ASSERT_EQ(file.read_at(7, buffer), 5u);
    EXPECT_EQ(std::string_view(buffer, 5), "world");
    // Appending "!" makes 13 bytes, and write_all_at then overwrites the first byte, giving
    // "Jello, world!".
    file.write_all("!");  // read_at left the position at the end
    file.write_all_at(0, "J");
    EXPECT_EQ(file.size(), 13u);
    // Truncating to 5 bytes leaves "Jello"; after seek(1), read_all returns from offset 1 to the
    // end.
    file.truncate(5);
    file.seek(1);
    EXPECT_EQ(file.read_all(), "ello");
    EXPECT_EQ(file.status().type, platform::FileType::kRegular);
    file.sync();
    file.close();
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_EQ(platform::read_file(path), "Jello");
  // kTruncateWrite empties an existing file even when nothing is written.
  File truncated = File::open(path, File::Mode::kTruncateWrite);
  truncated.close();
  EXPECT_EQ(platform::read_file(path), "");
}

TEST(FileSystemContract, OpenFailuresAndMissingEntries) {
  ScratchDir dir;
  const std::string missing = dir / "missing";
  int code = 0;
  // Opening a missing file for reading fails with a message that begins "open <path>: " and with a
  // code that is_not_found accepts.
  EXPECT_EQ(error_text([&] { File::open(missing, File::Mode::kRead); }, &code)
                .rfind("open " + missing + ": ", 0),
            0u);
  EXPECT_TRUE(platform::is_not_found(code));
  EXPECT_FALSE(File::open_if_exists(missing, File::Mode::kRead));
  EXPECT_FALSE(platform::read_file_if_exists(missing));
  EXPECT_FALSE(platform::lstat_if_exists(missing));
  EXPECT_FALSE(platform::stat_if_exists(missing));
  // A path below a missing directory also counts as missing rather than raising an error.
  EXPECT_FALSE(platform::lstat_if_exists(platform::join_path(missing, "below")));

  // kCreateNew succeeds the first time and fails the second time with a code that
  // is_already_exists accepts.
  File::open(dir / "once", File::Mode::kCreateNew).close();
  error_text([&] { File::open(dir / "once", File::Mode::kCreateNew); }, &code);
  EXPECT_TRUE(platform::is_already_exists(code));
  // The message is the system's own text, on one line.
  const std::string message = platform::system_message(code);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST(FileSystemContract, RenameReplacesEvenReadOnlyFiles) {
  ScratchDir dir;
  File::open(dir / "new", File::Mode::kTruncateWrite).write_all("new");
  File::open(dir / "old", File::Mode::kTruncateWrite).write_all("old");
  platform::make_read_only(dir / "old");
  // rename_path replaces the read-only target. Afterwards the target holds "new" and the source is
  // gone.
  platform::rename_path(dir / "new", dir / "old");
  EXPECT_EQ(platform::read_file(dir / "old"), "new");
  EXPECT_FALSE(platform::lstat_if_exists(dir / "new"));

  // A read-only file goes with remove_tree as any other.
  platform::create_directories(dir / "tree/a/b");
  // A file created with mode 0444 deep inside the tree.
  File::open(dir / "tree/a/b/pack", File::Mode::kTruncateWrite, 0444).write_all("p");
  platform::remove_tree(dir / "tree");
  EXPECT_FALSE(platform::lstat_if_exists(dir / "tree"));
  platform::remove_tree(dir / "tree");  // missing: no error
}

TEST(FileSystemContract, DirectoriesListingAndRemoval) {
  ScratchDir dir;
  platform::create_directories(dir / "a/b/c");
  // create_directories accepts a path that already exists, but throws when a component is a
  // regular file.
  platform::create_directories(dir / "a/b/c");  // existing: no error
  File::open(platform::join_path(dir / "a", "file"), File::Mode::kTruncateWrite).write_all("x");
  std::vector<std::string> names = platform::list_directory(dir / "a");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "file"}));
  EXPECT_EQ(platform::lstat_if_exists(dir / "a/b")->type, platform::FileType::kDirectory);
  EXPECT_THROW(platform::create_directories(dir / "a/file/below"), platform::OsError);
  // remove_path removes a file or an empty directory and throws on a directory with entries.
  EXPECT_THROW(platform::remove_path(dir / "a/b"), platform::OsError);  // not empty
  platform::remove_path(dir / "a/b/c");
  platform::remove_path(dir / "a/file");
  EXPECT_EQ(platform::list_directory(dir / "a"), std::vector<std::string>{"b"});
}

TEST(FileSystemContract, LongAndNonAsciiPaths) {
  ScratchDir dir;
  std::string deep = dir.path();
  while (deep.size() < 400) deep = platform::join_path(deep, "a-rather-long-directory-name");
  platform::create_directories(deep);
  // The file name holds non-ASCII bytes, which list_directory must return byte for byte.
  const std::string file = platform::join_path(deep,
                                               "gr\xc3\xbc\xc3\x9f"
                                               "e-\xe2\x82\xac.txt");
  File::open(file, File::Mode::kTruncateWrite).write_all("deep");
  EXPECT_EQ(platform::read_file(file), "deep");
  EXPECT_EQ(platform::list_directory(deep), std::vector<std::string>{"gr\xc3\xbc\xc3\x9f"
                                                                     "e-\xe2\x82\xac.txt"});
  EXPECT_EQ(platform::stat_if_exists(file)->size, 4u);
  platform::rename_path(file, platform::join_path(deep, "plain"));
  EXPECT_EQ(platform::read_file(platform::join_path(deep, "plain")), "deep");
  // Removing the first long component removes the whole deep tree.
  platform::remove_tree(platform::join_path(dir.path(), "a-rather-long-directory-name"));
}

TEST(FileSystemContract, PathForms) {
  const std::string relative = "some-name";
  // The absolute form of a relative name ends with a separator and that name.
  const std::string absolute = platform::absolute_path(relative);
  EXPECT_TRUE(platform::is_absolute_path(absolute));
  EXPECT_FALSE(platform::is_absolute_path(relative));
  EXPECT_TRUE(absolute.ends_with(std::string(1, platform::path_separator()) + relative));
  EXPECT_EQ(platform::join_path("base", "name"),
            std::string("base") + platform::path_separator() + "name");
  if (platform_test::on_windows()) {
    for (const char* path : {"C:\\x", "c:/x", "\\\\server\\share\\x", "\\\\?\\C:\\x"}) {
      EXPECT_TRUE(platform::is_absolute_path(path)) << path;
    }
    for (const char* path : {"x\\y", "C:x"}) EXPECT_FALSE(platform::is_absolute_path(path)) << path;
  }
}

}  // namespace
