/*
 * Table tests for two path checks. check_tree_entry_name checks one name inside a tree.
 * check_worktree_path checks a full slash-separated path under NTFS and HFS protection flags and a
 * symlink flag. Each case pairs an input with the exact error text that error_text captures, or
 * with kNoError when the check returns normally.
 */
#include "gitclient/worktree/path_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "gitclient/error.h"
#include "support/error_text.h"

namespace gitclient {
namespace {

using testing::error_text;
using testing::kNoError;

// One tree entry name and the error it must raise; error is kNoError when the name is accepted.
struct TreeCase {
  std::string name;
  std::string error;
};

TEST(TreeRulesTest, RefuseEveryForbiddenEntryName) {
  const TreeCase cases[] = {
      {"file.txt", kNoError},
      {".gitignore", kNoError},
      {".github", kNoError},
      {"git~10", kNoError},
      {".gitx", kNoError},
      {"a\x01"
       "b",
       R"(invalid path "a\x01b": contains control character)"},
      {"tab\there", R"(invalid path "tab\there": contains control character)"},
      {"del\x7f", R"(invalid path "del\x7f": contains control character)"},
      {"", R"(invalid path: "")"},
      {"a/", R"(invalid path: "a/")"},
      {"a\\", R"(invalid path: "a\\")"},
      {"C:evil", R"(invalid path: "C:evil")"},
      {"\\\\server\\share", R"(invalid path: "\\\\server\\share")"},
      {".", R"(invalid path ".": cannot use ".")"},
      {"..", R"(invalid path "..": cannot use "..")"},
      {"a\\..", R"(invalid path "a\\..": cannot use "..")"},
      {".git", R"(invalid path component: ".git")"},
      {".GIT", R"(invalid path component: ".GIT")"},
      {".Git. . ", R"(invalid path component: ".Git. . ")"},
      {".git:$INDEX_ALLOCATION", R"(invalid path component: ".git:$INDEX_ALLOCATION")"},
      {"git~1", R"(invalid path component: "git~1")"},
      {"GIT~1 ", R"(invalid path component: "GIT~1 ")"},
      {"\xe2\x80\x8c.git", R"(invalid path component: "\u200c.git")"},
      {".g\xe2\x80\xaei\xef\xbb\xbft", R"(invalid path component: ".g\u202ei\ufefft")"},
      {".gi\xe2\x81\xaft", R"(invalid path component: ".gi\u206ft")"},
  };
  // The lambda either throws or returns, and error_text turns that into the compared string. <<
  // c.name labels a failing case.
  for (const TreeCase& c : cases) {
    // Three message shapes appear here. "invalid path" plus a reason covers control bytes and dot
    // names, "invalid path:" covers bad shapes, and "invalid path component:" covers .git
    // look-alikes. Control bytes in the quoted name show as \x or \t escapes.
    EXPECT_EQ(error_text([&] { check_tree_entry_name(c.name); }), c.error) << c.name;
  }
}

// A full path, the protection flags, whether the entry is a symbolic link, and the expected error.
struct WorktreeCase {
  std::string path;
  PathProtection protection;
  // Only .gitmodules look-alikes depend on this flag: the same name is refused as a link and
  // accepted as a file.
  bool is_symlink;
  std::string error;
};

// Control bytes, empty components, . and .., and .git or GIT~1 in any component are refused even
// with protection off. NTFS protection adds trailing dots, stream suffixes, drive prefixes,
// backslash separators and device names such as aux, nul, COM1, lpt9, conout$ and Con, even with
// an extension, a space or a stream after them. COM0, LPT10 and console pass.
TEST(WorktreeRulesTest, RefusePathsByProtectionSettings) {
  // Fields are ntfs then hfs, as the printed labels and the aux.c cases show; none turns both off.
  const PathProtection none{false, false};
  const PathProtection ntfs{true, false};
  const PathProtection hfs{false, true};
  const WorktreeCase cases[] = {
      {"src/main.c", ntfs, false, kNoError},
      {"a/b\x1f", none, false, R"(invalid path "a/b\x1f": contains control character)"},
      {"a//b", none, false, R"(invalid path: "a//b")"},
      {"a/./b", none, false, R"(invalid path "a/./b": cannot use ".")"},
      {"a/../../etc", none, false, R"(invalid path "a/../../etc": cannot use "..")"},
      // ".git" is refused first and in the middle, in any letter case.
      {".git/config", none, false, R"(invalid path component: ".git/config")"},
      {"sub/GIT~1/hooks", none, false, R"(invalid path component: "sub/GIT~1/hooks")"},
      // HFS+ forms only when protectHFS is set.
      {"\xe2\x80\x8d.git/config", none, false, kNoError},
      {"\xe2\x80\x8d.git/config", hfs, false, R"(invalid path component: "\u200d.git/config")"},
      // NTFS forms, device names and volumes only when protectNTFS is set.
      {".git./config", none, false, kNoError},
      {".git./config", ntfs, false, R"(invalid path: ".git./config")"},
      {"dir/git~1:stream", ntfs, false, R"(invalid path: "dir/git~1:stream")"},
      {"src/aux.c", none, false, kNoError},
      {"src/aux.c", ntfs, false, R"(invalid path: "src/aux.c")"},
      {"nul", ntfs, false, R"(invalid path: "nul")"},
      {"COM1.txt", ntfs, false, R"(invalid path: "COM1.txt")"},
      {"lpt9 x", ntfs, false, R"(invalid path: "lpt9 x")"},
      {"conout$", ntfs, false, R"(invalid path: "conout$")"},
      {"Con:x", ntfs, false, R"(invalid path: "Con:x")"},
      {"console", ntfs, false, kNoError},
      {"COM0", ntfs, false, kNoError},
      {"LPT10", ntfs, false, kNoError},
      {"c:/x", ntfs, false, R"(invalid path: "c:/x")"},
      {"a\\..\\b", ntfs, false, R"(invalid path "a\\..\\b": cannot use "..")"},
      // A symbolic link named like .gitmodules, in each file system's forms.
      {".gitmodules", none, false, kNoError},
      {".gitmodules", none, true, ".gitmodules is a symlink"},
      {"sub/.GitModules", none, true, ".gitmodules is a symlink"},
      {".gitmodules .", none, true, kNoError},
      {".gitmodules .", ntfs, true, ".gitmodules is a symlink"},
      {"GITMOD~1", ntfs, true, ".gitmodules is a symlink"},
      {"gi7eba~4", ntfs, true, ".gitmodules is a symlink"},
      {"GITMOD~1", none, true, kNoError},
      {".gitmodu\xe2\x80\x8cles", hfs, true, ".gitmodules is a symlink"},
      {"link", ntfs, true, kNoError},
  };
  // The failure message names the path and both flags, since one path appears under several
  // settings.
  for (const WorktreeCase& c : cases) {
    EXPECT_EQ(error_text([&] { check_worktree_path(c.path, c.protection, c.is_symlink); }), c.error)
        << c.path << " ntfs=" << c.protection.ntfs << " hfs=" << c.protection.hfs;
  }
}

}  // namespace
}  // namespace gitclient
