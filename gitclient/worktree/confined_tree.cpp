/*
 * Walks from the handle of the top to the directory that holds a path, one component at a time. A
 * queue keeps the components still to visit, and a followed link puts its target's components at
 * the front of that queue. The list of components already entered answers ".." by walking down
 * again from the top.
 */
#include "gitclient/worktree/confined_tree.h"

#include <deque>
#include <vector>

#include "gitclient/error.h"
#include "platform/file_system.h"

namespace gitclient {
namespace {

// Empty parts are dropped, so "a//b/" gives "a" and "b". With `at_front` they keep their order
// ahead of what is queued: a link "x/y" met before "c" leaves "x", "y", "c".
void push_components(std::string_view text, std::deque<std::string>& out, bool at_front) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == platform::path_separator()) {
      if (i > start) parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (at_front) {
    out.insert(out.begin(), parts.begin(), parts.end());
  } else {
    out.insert(out.end(), parts.begin(), parts.end());
  }
}

}  // namespace

// Stripping trailing slashes keeps root_ + "/" in parent_of a clean prefix; a lone "/" stays as it
// is.
ConfinedTree::ConfinedTree(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string ConfinedTree::full_path(std::string_view path) const {
  return platform::join_path(root_, path);
}

std::optional<platform::Directory> ConfinedTree::parent_of(std::string_view path, bool create,
                                                           std::string_view operation) const {
  size_t last_slash = path.rfind('/');
  std::deque<std::string> pending;
  // The last component is the entry itself and is never walked, so a path without a slash yields
  // the top's handle.
  if (last_slash != std::string_view::npos)
    push_components(path.substr(0, last_slash), pending, false);

  platform::Directory current = platform::Directory::open(root_);
  std::vector<std::string> below_top;  // the components from the top to `current`
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    // A handle cannot be climbed, so the top is reopened and the remembered components are walked
    // again; an empty below_top means the ".." would leave the top.
    if (name == "..") {
      if (below_top.empty()) throw Error(kBoundaryCrossed);
      below_top.pop_back();
      current = platform::Directory::open(root_);
      for (const std::string& component : below_top) current = current.open_child(component);
      continue;
    }
    std::optional<platform::FileStatus> status = current.status_if_exists(name);
    if (!status) {
      if (!create) return std::nullopt;
      current.make_directory(name, 0755);
      current = current.open_child(name);
      below_top.push_back(std::move(name));
      continue;
    }
    if (status->type == platform::FileType::kSymlink) {
      // The count is kept for each call, so the ninth link on one walk fails.
      if (++links > kMaxLinks) {
        throw Error(std::string(operation) + " " + full_path(path) +
                    ": too many levels of symbolic links");
      }
      std::string target = current.read_link(name);
      // An absolute target restarts the walk at the top. Erasing root_ leaves "/a/b" or "", whose
      // empty parts push_components drops.
      if (platform::is_absolute_path(target)) {
        std::string top = root_ + "/";
        if (target != root_ && target.compare(0, top.size(), top) != 0) {
          throw Error(kBoundaryCrossed);
        }
        below_top.clear();
        current = platform::Directory::open(root_);
        target.erase(0, root_.size());
      }
      push_components(target, pending, true);
      continue;
    }
    // A directory is entered; anything else fails with the system's own text.
    current = current.open_child(name);
    below_top.push_back(std::move(name));
  }
  return current;
}

}  // namespace gitclient
