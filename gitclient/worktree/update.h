// The update: brings the index, the working tree and then the branch to a
// target commit R, as the last step of a pull.
//
// It runs under Git's "index.lock" (see update_guard.h), taken before
// anything else, so a locked index refuses the update with nothing changed.
// Every check comes before any change: R must be readable, no tracked path
// may have local changes (nor staged changes that the reset would drop, nor
// untracked files or links where R puts a path), HEAD must name a branch or
// be detached, and every path to be written or removed must pass the path
// rules, fit the file system's limits and stay inside the working tree. Only
// then is the update recorded, files removed and written (each written aside
// whole and moved into place, so a path never holds half a file), the index
// replaced, and last the branch (or a detached HEAD) moved to R.
//
// A run stopped at any point leaves the branch where it was, or at R. The
// next one finishes the work: a tracked path that holds what R, or the
// recorded update, has there (or lacks where one of them removed it) is no
// local change but work already done.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gitclient/objects/object_id.h"
#include "gitclient/odb/object_store.h"
#include "gitclient/refs/ref_store.h"
#include "gitclient/worktree/change_check.h"
#include "gitclient/worktree/path_rules.h"

namespace gitclient {

struct UpdateRequest {
  std::string git_dir;
  std::string root;  // the top of the working tree
  PathProtection protection;
  // HEAD as the pull found it before the fetch; read at the start of the
  // update when not given. Staged changes are told against its commit.
  std::optional<Head> head;
  // The path below `root` of the running program's own file ("" for none):
  // it is set aside into the Git directory instead of removed or replaced.
  std::string running_executable;
  // Where the execute bit of files on disk comes from.
  ExecuteBits execute_bits = execute_bits_of_this_system();
  // Called with a short name of each change just before it is made ("remove
  // <path>", "write <path>", "index", "branch"); tests throw from it to stop
  // the update at that point.
  std::function<void(std::string_view)> before_change;
};

// Brings index, working tree and branch to `target`. Throws Error with the
// text the user sees.
void update_to(const UpdateRequest& request, ObjectStore& store, const ObjectId& target);

}  // namespace gitclient
