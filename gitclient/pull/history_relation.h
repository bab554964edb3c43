// How the local HEAD and the remote's HEAD lie in each other's history: the
// two questions of the pull's decision, answered by two walks that take
// turns, so that the answer costs about twice the shorter walk rather than a
// walk over all of one side's history.
#pragma once

#include "gitclient/objects/object_id.h"
#include "gitclient/odb/object_store.h"
#include "gitclient/refs/history.h"

namespace gitclient {

struct HistoryRelation {
  bool local_in_target = false;  // L is R or one of R's ancestors
  bool target_in_local = false;  // R is L or one of L's ancestors
};

// Both relations of `local` and `target`. The parents of `shallow` commits
// are not walked. A commit that a walk needs and the store lacks, or an
// object that is not a commit, fails with "object not found".
HistoryRelation relate_histories(ObjectStore& store, const ObjectId& local, const ObjectId& target,
                                 const ObjectIdSet& shallow);

}  // namespace gitclient
