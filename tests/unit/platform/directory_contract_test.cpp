// What every implementation of platform/directory.h does alike.
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os_error.h"
#include "scratch_dir.h"

namespace {

using platform::Directory;
using platform_test::ScratchDir;

// Appends each piece that read_file passes to the callback, so the result is the whole file
// whatever size the pieces come in.
std::string content_of(const Directory& dir, std::string_view name) {
  std::string content;
  dir.read_file(name, [&](std::string_view piece) { content.append(piece); });
  return content;
}

TEST(DirectoryContract, EntriesThroughTheHandle) {
  ScratchDir scratch;
  Directory root = Directory::open(scratch.path());
  root.make_directory("sub", 0755);
  Directory sub = root.open_child("sub");
  EXPECT_EQ(sub.path(), scratch / "sub");

  // write_file returns the status of what it wrote; "first version" is 13 bytes.
  platform::FileStatus written = sub.write_file("file", "first version", 0644);
  EXPECT_EQ(written.type, platform::FileType::kRegular);
  EXPECT_EQ(written.size, 13u);
  EXPECT_EQ(sub.write_file("file", "second", 0644).size, 6u);  // truncates
  EXPECT_EQ(content_of(sub, "file"), "second");
  // Reading through the free function by full path shows that the handle wrote scratch/sub/file.
  EXPECT_EQ(platform::read_file(scratch / "sub/file"), "second");
  EXPECT_EQ(sub.status_if_exists("file")->size, 6u);
  EXPECT_FALSE(sub.status_if_exists("missing"));
  // The _if_exists forms return empty for a missing entry where open_child would throw.
  EXPECT_FALSE(root.open_child_if_exists("missing"));

  // A file where a directory is expected, and the reverse.
  try {
    sub.open_child("file");
    ADD_FAILURE() << "opened a file as a directory";
  } catch (const platform::OsError& error) {
    // The message must begin with "open ", the child's full path and ": ". rfind at position 0
    // works as a starts-with test.
    EXPECT_EQ(std::string(error.what()).rfind("open " + sub.child_path("file") + ": ", 0), 0u)
        << error.what();
  }
  // remove_file refuses a directory, and make_directory refuses a name that already exists; both
  // throw OsError.
  EXPECT_THROW(root.remove_file("sub"), platform::OsError);
  EXPECT_THROW(root.make_directory("sub", 0755), platform::OsError);
}

TEST(DirectoryContract, RemovalAndListing) {
  ScratchDir scratch;
  Directory root = Directory::open(scratch.path());
  root.make_directory("full", 0755);
  root.make_directory("empty", 0755);
  Directory full = root.open_child("full");
  full.write_file("a", "a", 0644);
  full.write_file("read-only", "r", 0444);
  full.make_directory("nested", 0755);
  full.open_child("nested").write_file("b", "b", 0644);

  std::vector<std::string> names = full.list();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "nested", "read-only"}));

  // A directory with entries gives false rather than an error; true means the empty one was
  // removed.
  EXPECT_FALSE(root.remove_directory_if_empty("full"));
  EXPECT_TRUE(root.remove_directory_if_empty("empty"));
  EXPECT_FALSE(root.status_if_exists("empty"));
  // remove_directory throws on a directory with entries, while remove_tree below removes it
  // together with its nested entries.
  EXPECT_THROW(root.remove_directory("full"), platform::OsError);
  // A file made with mode 0444 can still be removed through the handle.
  full.remove_file("read-only");
  EXPECT_FALSE(full.status_if_exists("read-only"));
  full = Directory();  // on Windows a directory held open stays until closed
  root.remove_tree("full");
  root.remove_tree("full");  // missing: no error
  EXPECT_TRUE(root.list().empty());
}

TEST(DirectoryContract, LinksAreSeenAsLinksAndNeverFollowed) {
  ScratchDir scratch;
  Directory root = Directory::open(scratch.path());
  root.make_directory("target", 0755);
  root.open_child("target").write_file("inside", "x", 0644);
  // The test is skipped if create_symlink fails or if the link it made does not then show up.
  if (!root.create_symlink("target", "link") || !root.status_if_exists("link")) {
    GTEST_SKIP() << "no symbolic link could be made here (wine creates none, and Windows "
                    "without the privilege refuses)";
  }
  EXPECT_EQ(root.status_if_exists("link")->type, platform::FileType::kSymlink);
  EXPECT_EQ(root.read_link("link"), "target");
  // Both open_child and write_file must refuse the link rather than reach the target through it.
  // After the link is removed, the target's file is untouched.
  EXPECT_THROW(root.open_child("link"), platform::OsError);
  EXPECT_THROW(root.write_file("link", "through the link", 0644), platform::OsError);
  root.remove_file("link");
  EXPECT_EQ(content_of(root.open_child("target"), "inside"), "x");
}

}  // namespace
