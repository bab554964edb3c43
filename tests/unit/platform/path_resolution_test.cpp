/*
 * Tests resolve_symbolic_links, which turns a path into one without links, repeated separators,
 * "." or "..", by following the links actually on disk, and directory_part, which keeps a path's
 * directory. Each PathResolution test builds links under a canonical temporary root that holds
 * real/dir/exe and compares the results or error texts. Error texts name the path whose lstat
 * failed, or give only the system message when a component is not a directory. A limit of
 * kMaxSymbolicLinks links ends loops.
 */
#include "platform/path_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os_error.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace {

namespace fs = std::filesystem;

class PathResolution : public testing::Test {
 protected:
  void SetUp() override {
    // The temporary directory may itself lie behind a link.
    root_ = fs::canonical(tmp_.path()).string();
    fs::create_directories(root_ + "/real/dir");
    std::ofstream(root_ + "/real/dir/exe") << "x";
  }
  std::string error_of(const std::string& path) {
    // The message thrown while resolving path, for the tests of error texts.
    return gitclient::testing::error_text([&] { platform::resolve_symbolic_links(path); });
  }

  gitclient::testing::TempDir tmp_;
  std::string root_;
};

TEST_F(PathResolution, FollowsLinksAndCleans) {
  fs::create_directory_symlink("real/dir", root_ + "/rel");
  fs::create_directory_symlink(root_ + "/real", root_ + "/abs");
  // abs points at real, so this link sits in real/. Its relative target is read from there and
  // reaches real/dir/exe.
  fs::create_symlink("../real/dir/exe", root_ + "/abs/exe-link");  // inside real/
  // chain points to exe-link, which points to the file: two links in a row.
  fs::create_symlink("exe-link", root_ + "/real/chain");
  const std::string exe = root_ + "/real/dir/exe";
  const std::pair<std::string, std::string> cases[] = {
      {root_ + "/real/dir/exe", exe},
      {root_ + "/rel/exe", exe},
      {root_ + "/abs/dir/exe", exe},
      {root_ + "//real/./dir//exe", exe},
      {root_ + "/real/dir/../dir/exe", exe},
      {root_ + "/rel/../dir/exe", exe},  // ".." applies to the link's target
      {root_ + "/real/chain", exe},
      {root_ + "/real/dir/", root_ + "/real/dir"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(platform::resolve_symbolic_links(path), expected) << path;
  }
}

TEST_F(PathResolution, ErrorForms) {
  fs::create_symlink("missing", root_ + "/dangling");
  // The message names the first missing component, real/nothing, and not the whole path.
  EXPECT_EQ(error_of(root_ + "/real/nothing/exe"),
            "lstat " + root_ + "/real/nothing: No such file or directory");
  // For a dangling link, the message names the link's missing target.
  EXPECT_EQ(error_of(root_ + "/dangling"),
            "lstat " + root_ + "/missing: No such file or directory");
  // A file before the last component: the system message alone.
  EXPECT_EQ(error_of(root_ + "/real/dir/exe/more"), "Not a directory");
}

TEST_F(PathResolution, LimitsTheNumberOfLinks) {
  fs::create_symlink("loop-b", root_ + "/loop-a");
  fs::create_symlink("loop-a", root_ + "/loop-b");
  EXPECT_EQ(error_of(root_ + "/loop-a"), "too many symbolic links in " + root_ + "/loop-a");

  // A chain of exactly the limit resolves; one more fails.
  std::string previous = "real/dir/exe";
  for (int i = 1; i <= platform::kMaxSymbolicLinks + 1; ++i) {
    std::string name = "chain" + std::to_string(i);
    fs::create_symlink(previous, root_ + "/" + name);
    previous = name;
  }
  const std::string last_allowed = root_ + "/chain" + std::to_string(platform::kMaxSymbolicLinks);
  EXPECT_EQ(platform::resolve_symbolic_links(last_allowed), root_ + "/real/dir/exe");
  EXPECT_NE(error_of(root_ + "/" + previous).find("too many symbolic links"), std::string::npos);
}

// The last component is dropped together with the separators before it. A file at the root gives
// "/", and a bare name gives ".".
TEST(DirectoryPart, KeepsOnlyTheRootSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/exe", "/a/b"}, {"/exe", "/"}, {"/a//exe", "/a"}, {"exe", "."}, {"a/exe", "a"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(platform::directory_part(path), expected);
}

}  // namespace
