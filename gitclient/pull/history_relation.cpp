#include "gitclient/pull/history_relation.h"

#include <deque>
#include <optional>

namespace gitclient {
namespace {

// A breadth-first walk from one commit through its ancestors, in search of
// another commit, one commit per step.
class AncestorSearch {
 public:
  AncestorSearch(ObjectStore& store, const ObjectId& from, const ObjectId& sought,
                 const ObjectIdSet& shallow)
      : store_(store), sought_(sought), shallow_(shallow), seen_{from}, queue_{from} {}

  // Reads the next commit: true once the sought commit is met, false once
  // the history is used up without it, nothing while the walk goes on.
  std::optional<bool> step() {
    if (queue_.empty()) return false;
    const ObjectId id = queue_.front();
    queue_.pop_front();
    const Commit commit = store_.commit(id);  // also proves that the start is a commit
    if (id == sought_) return true;
    if (!shallow_.contains(id)) {
      for (const ObjectId& parent : commit.parents) {
        if (seen_.insert(parent).second) queue_.push_back(parent);
      }
    }
    if (queue_.empty()) return false;
    return std::nullopt;
  }

 private:
  ObjectStore& store_;
  const ObjectId sought_;
  const ObjectIdSet& shallow_;
  ObjectIdSet seen_;
  std::deque<ObjectId> queue_;
};

}  // namespace

HistoryRelation relate_histories(ObjectStore& store, const ObjectId& local, const ObjectId& target,
                                 const ObjectIdSet& shallow) {
  if (local == target) {
    store.commit(local);
    return {true, true};
  }
  // History has no cycles: once one commit is found in the other's history,
  // the other way round is ruled out.
  AncestorSearch from_target(store, target, local, shallow);
  AncestorSearch from_local(store, local, target, shallow);
  std::optional<bool> local_in_target;
  std::optional<bool> target_in_local;
  while (!local_in_target || !target_in_local) {
    if (!local_in_target) local_in_target = from_target.step();
    if (local_in_target.value_or(false)) return {true, false};
    if (!target_in_local) target_in_local = from_local.step();
    if (target_in_local.value_or(false)) return {false, true};
  }
  return {false, false};
}

}  // namespace gitclient
