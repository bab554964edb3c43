#include "gitclient/worktree/tree_files.h"

#include <algorithm>

#include "gitclient/error.h"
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

}  // namespace

std::vector<TreeFile> flatten_tree(ObjectStore& store, const ObjectId& tree, bool check_names) {
  std::vector<TreeFile> files;
  collect(store, tree, "", 0, check_names, files);
  std::sort(files.begin(), files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; });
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
