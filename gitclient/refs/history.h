// Walks over commit history: whether one commit is reachable from another
// (the pull's fast-forward decision), and the "have" commits offered to the
// server in a pack request.
//
// Both walks read each commit at most once and stop at the commits that the
// repository's "shallow" file lists, whose parents the repository lacks.
#pragma once

#include <vector>

#include "gitclient/objects/object_id.h"
#include "gitclient/odb/object_store.h"
#include "gitclient/refs/reference.h"

namespace gitclient {

// The most commits one local reference adds to the haves.
inline constexpr int kMaxHavesPerReference = 100;

// True when `ancestor` is `descendant` or one of its ancestors. The parents
// of `shallow` commits are not walked. A commit that the walk needs and the
// store lacks, or an object that is not a commit, fails with "object not found".
bool is_ancestor(ObjectStore& store, const ObjectId& ancestor, const ObjectId& descendant,
                 const ObjectIdSet& shallow);

// The haves for a pack request, each once, in ascending byte order. From every
// reference of `local_refs` that holds an object id (symbolic ones give
// none): a missing object gives nothing; an object that is not a commit is
// itself a have; a commit gives itself and then its history, parents depth
// first (first parent first), at most kMaxHavesPerReference commits not taken
// for an earlier reference. That walk does not go past a commit taken before,
// a `shallow` commit or a missing parent, and it ends after a commit in
// `remote_ids` (the ids the server advertised).
std::vector<ObjectId> collect_haves(ObjectStore& store, const std::vector<Reference>& local_refs,
                                    const ObjectIdSet& remote_ids, const ObjectIdSet& shallow);

}  // namespace gitclient
