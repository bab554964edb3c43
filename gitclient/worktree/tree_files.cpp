#include "gitclient/worktree/tree_files.h"

#include <algorithm>

#include "gitclient/error.h"
#include "gitclient/util/quote.h"
#include "gitclient/worktree/confined_tree.h"
#include "gitclient/worktree/path_rules.h"

namespace gitclient {
namespace {

void collect(ObjectStore& store, const ObjectId& tree, const std::string& prefix, int depth,
             bool check_names, std::vector<TreeFile>& out) {
  if (check_names && depth > kMaxTreeDepth) throw Error("maximum tree depth exceeded");
  for (TreeEntry& entry : store.tree(tree)) {
    if (check_names) check_tree_entry_name(entry.name);
    std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    if (entry.mode == kModeTree) {
      collect(store, entry.id, path, depth + 1, check_names, out);
      continue;
    }
    uint32_t mode = entry.mode == kModeGroupWritable ? kModeFile : entry.mode;
    out.push_back(TreeFile{std::move(path), mode, entry.id});
  }
}

std::string_view parent_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Refuses a path that two entries name, and a path below another entry's
// file: either would give the index two entries for one place on disk.
// `files` is sorted by path.
void check_named_once(const std::vector<TreeFile>& files) {
  auto find = [&](std::string_view path) -> const TreeFile* {
    auto it =
        std::lower_bound(files.begin(), files.end(), path,
                         [](const TreeFile& file, std::string_view p) { return file.path < p; });
    return it != files.end() && it->path == path ? &*it : nullptr;
  };
  std::string_view checked_dir;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string_view path = files[i].path;
    if (i > 0 && files[i - 1].path == path) throw Error(kInvalidPath + quote(path));
    std::string_view dir = parent_of(path);
    if (dir == checked_dir) continue;  // the path before lay in the same directory
    for (std::string_view above = dir; !above.empty(); above = parent_of(above)) {
      const TreeFile* file = find(above);
      if (file == nullptr) continue;
      // Written first, a link there would lead the path below it anywhere.
      if (file->mode == kModeSymlink) throw Error(kBoundaryCrossed);
      throw Error(kInvalidPath + quote(path));
    }
    checked_dir = dir;
  }
}

// The tree rules take a backslash for a separator, as Windows does: there
// "a\\b" and "a/b" name one file, and the check runs again on paths read so.
void check_each_path_named_once(const std::vector<TreeFile>& files) {
  check_named_once(files);
  bool has_backslash = std::any_of(files.begin(), files.end(), [](const TreeFile& file) {
    return file.path.find('\\') != std::string::npos;
  });
  if (!has_backslash) return;
  std::vector<TreeFile> folded = files;
  for (TreeFile& file : folded) std::replace(file.path.begin(), file.path.end(), '\\', '/');
  std::sort(folded.begin(), folded.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; });
  check_named_once(folded);
}

}  // namespace

std::vector<TreeFile> flatten_tree(ObjectStore& store, const ObjectId& tree, bool check_names,
                                   size_t expected_count) {
  std::vector<TreeFile> files;
  files.reserve(expected_count);
  collect(store, tree, "", 0, check_names, files);
  // Git's order of tree entries (a tree sorts as its name with "/" after it)
  // makes the paths of a well-formed tree come out sorted already.
  auto by_path = [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; };
  if (!std::is_sorted(files.begin(), files.end(), by_path)) {
    std::sort(files.begin(), files.end(), by_path);
  }
  if (check_names) check_each_path_named_once(files);
  return files;
}

const std::vector<TreeEntry>& TreeLookup::tree(const ObjectId& id) {
  auto found = trees_.find(id);
  if (found != trees_.end()) return found->second;
  return trees_.emplace(id, store_.tree(id)).first->second;
}

std::optional<TreeFile> TreeLookup::find(std::string_view path) {
  ObjectId current = root_;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view name =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    const TreeEntry* match = nullptr;
    for (const TreeEntry& entry : tree(current)) {
      if (entry.name == name) {
        match = &entry;
        break;
      }
    }
    if (match == nullptr) return std::nullopt;
    if (slash == std::string_view::npos) {
      if (match->mode == kModeTree) return std::nullopt;
      uint32_t mode = match->mode == kModeGroupWritable ? kModeFile : match->mode;
      return TreeFile{std::string(path), mode, match->id};
    }
    if (match->mode != kModeTree) return std::nullopt;
    current = match->id;
    start = slash + 1;
  }
}

bool is_writable_mode(uint32_t mode) {
  return mode == kModeFile || mode == kModeGroupWritable || mode == kModeExecutable ||
         mode == kModeSymlink || mode == kModeGitlink;
}

}  // namespace gitclient
