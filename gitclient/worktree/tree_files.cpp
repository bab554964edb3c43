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

bool is_writable_mode(uint32_t mode) {
  return mode == kModeFile || mode == kModeGroupWritable || mode == kModeExecutable ||
         mode == kModeSymlink || mode == kModeGitlink;
}

}  // namespace gitclient
