// The files of a commit's tree as one sorted list of paths, the shape the
// index has, so that the two can be compared entry by entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "gitclient/odb/object_store.h"

namespace gitclient {

inline constexpr uint32_t kModeTree = 040000;
inline constexpr uint32_t kModeFile = 0100644;
inline constexpr uint32_t kModeGroupWritable = 0100664;
inline constexpr uint32_t kModeExecutable = 0100755;
inline constexpr uint32_t kModeSymlink = 0120000;
inline constexpr uint32_t kModeGitlink = 0160000;

// The deepest nesting of trees that is read.
inline constexpr int kMaxTreeDepth = 1024;

struct TreeFile {
  std::string path;  // components joined by "/"
  uint32_t mode;     // 100664 is taken as 100644; other modes as the tree has them
  ObjectId id;
};

// Every entry below `tree` that is not itself a tree, sorted by path bytes.
// With `check_names`, each entry name must pass the tree rules, a tree
// nested deeper than kMaxTreeDepth fails with "maximum tree depth exceeded",
// and each path must be named once: a path that two entries name (also
// through a name holding a separator), or one below another entry that is
// not a tree, fails with "invalid path: %q" ("chroot boundary crossed" below
// a symbolic link).
// `expected_count` sizes the list up front.
std::vector<TreeFile> flatten_tree(ObjectStore& store, const ObjectId& tree, bool check_names,
                                   size_t expected_count = 0);

// Finds single paths in a tree, reading only the trees on the way, each once.
class TreeLookup {
 public:
  TreeLookup(ObjectStore& store, const ObjectId& root) : store_(store), root_(root) {}
  // The entry at `path` when it is not a tree; nothing otherwise.
  std::optional<TreeFile> find(std::string_view path);

 private:
  const std::vector<TreeEntry>& tree(const ObjectId& id);
  ObjectStore& store_;
  ObjectId root_;
  std::unordered_map<ObjectId, std::vector<TreeEntry>> trees_;
};

// Whether a mode may be written to the working tree.
bool is_writable_mode(uint32_t mode);

}  // namespace gitclient
