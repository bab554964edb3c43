// The rules that every path taken from a commit must pass before it reaches
// the working tree.
//
// They are a security boundary: a hostile repository must not be able to write
// into ".git", climb out with "..", or reach those places through the name
// forms that NTFS (trailing dots and blanks, ":stream", 8.3 short names,
// device names) and HFS+ (ignorable code points) treat as the same name.
//
// Two sets of rules apply. The tree rules test each entry name while a tree is
// read; the working-tree rules test the whole path (components joined by "/")
// before each operation on disk. Each failure throws gitclient::Error with
// the exact text the user sees; the caller puts its operation prefix in front.
#pragma once

#include <string_view>

namespace gitclient {

// Followed by the quoted path.
inline constexpr char kInvalidPath[] = "invalid path: ";

struct PathProtection {
  bool ntfs = true;  // core.protectNTFS
  bool hfs = false;  // core.protectHFS
};

// Tree rules for one entry name of a tree object.
void check_tree_entry_name(std::string_view name);

// Working-tree rules for a path below the top of the working tree. When
// `is_symlink`, the path is about to become a symbolic link, and a
// ".gitmodules" component (in any of its forms) is refused too.
void check_worktree_path(std::string_view path, PathProtection protection, bool is_symlink);

// True when `component` is ".git" or "git~1" in any letter case, exactly.
bool is_dot_git_name(std::string_view component);

}  // namespace gitclient
