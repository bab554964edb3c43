#include "gitclient/refs/history.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

#include "gitclient/error.h"
#include "gitclient/objects/object.h"

namespace gitclient {
namespace {

// The commit, or nothing when the store lacks it or holds something else
// under that id. Other failures of the store (a damaged pack) still throw.
std::optional<Commit> find_commit(ObjectStore& store, const ObjectId& id) {
  try {
    return store.commit(id);
  } catch (const Error& error) {
    if (std::strcmp(error.what(), kObjectNotFound) == 0) return std::nullopt;
    throw;
  }
}

}  // namespace

bool is_ancestor(ObjectStore& store, const ObjectId& ancestor, const ObjectId& descendant,
                 const ObjectIdSet& shallow) {
  ObjectIdSet seen{descendant};
  std::deque<ObjectId> queue{descendant};
  while (!queue.empty()) {
    ObjectId id = queue.front();
    queue.pop_front();
    Commit commit = store.commit(id);  // also proves `descendant` is a commit
    if (id == ancestor) return true;
    if (shallow.contains(id)) continue;
    for (const ObjectId& parent : commit.parents) {
      if (seen.insert(parent).second) queue.push_back(parent);
    }
  }
  return false;
}

std::vector<ObjectId> collect_haves(ObjectStore& store, const std::vector<Reference>& local_refs,
                                    const ObjectIdSet& remote_ids, const ObjectIdSet& shallow) {
  ObjectIdSet collected;
  std::vector<ObjectId> haves;
  std::vector<ObjectId> stack;
  for (const Reference& ref : local_refs) {
    if (ref.symbolic || collected.contains(ref.id)) continue;
    // What the server names ends the walk at once, commit or not: its
    // presence is all there is to learn, and the index alone tells it.
    if (remote_ids.contains(ref.id)) {
      if (store.contains(ref.id)) {
        collected.insert(ref.id);
        haves.push_back(ref.id);
      }
      continue;
    }
    std::optional<ObjectType> type = store.type_of(ref.id);
    if (!type) continue;
    if (*type != ObjectType::kCommit) {
      collected.insert(ref.id);
      haves.push_back(ref.id);
      continue;
    }
    int budget = kMaxHavesPerReference;
    stack.assign(1, ref.id);
    while (!stack.empty() && budget > 0) {
      ObjectId id = stack.back();
      stack.pop_back();
      if (collected.contains(id)) continue;
      std::optional<Commit> commit = find_commit(store, id);
      if (!commit) continue;
      collected.insert(id);
      haves.push_back(id);
      --budget;
      if (remote_ids.contains(id)) break;
      if (shallow.contains(id)) continue;
      // Pushed in reverse so that the first parent's line is walked first.
      for (auto parent = commit->parents.rbegin(); parent != commit->parents.rend(); ++parent) {
        if (!collected.contains(*parent)) stack.push_back(*parent);
      }
    }
  }
  std::sort(haves.begin(), haves.end());
  return haves;
}

}  // namespace gitclient
