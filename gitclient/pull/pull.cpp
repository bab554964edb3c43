// The pull's decision: fetch, then move the branch to the remote's HEAD only
// as a fast-forward, or report that it is already up to date.
#include <exception>
#include <optional>
#include <string_view>

#include "gitclient/config/config_file.h"
#include "gitclient/gitclient.h"
#include "gitclient/odb/object_store.h"
#include "gitclient/os_errors.h"
#include "gitclient/pull/fetch.h"
#include "gitclient/pull/history_relation.h"
#include "gitclient/pull/remote_config.h"
#include "gitclient/refs/history.h"
#include "gitclient/refs/ref_store.h"
#include "gitclient/worktree/running_executable.h"
#include "gitclient/worktree/update.h"

namespace gitclient {
namespace {

UpdateRequest update_request_for(const Worktree& worktree) {
  UpdateRequest request;
  request.git_dir = worktree.git_dir();
  request.root = worktree.root();
  request.protection = PathProtection{worktree.protect_ntfs(), worktree.protect_hfs()};
  request.running_executable = running_executable_in(worktree.root());
  return request;
}

PullOutcome pull_into(const Worktree& worktree, const PullSettings& settings) {
  const std::string& git_dir = worktree.git_dir();
  // What an earlier run moved out of the way of an update is no longer in use.
  remove_set_aside(git_dir);
  const std::string remote_name = settings.remote_name.empty() ? "origin" : settings.remote_name;
  RemoteConfig remote = read_remote_config(read_repository_config(git_dir), remote_name);
  if (!settings.remote_url.empty()) remote.urls.insert(remote.urls.begin(), settings.remote_url);

  ObjectStore store(git_dir);
  RefStore refs(git_dir);
  // HEAD as the pull found it, before the fetch writes any reference: L, and
  // the commit that staged changes are told by. A failure to read it counts
  // once the remote's HEAD is known.
  std::optional<Head> found_head;
  std::exception_ptr head_failure;
  try {
    found_head = refs.head();
  } catch (const std::exception&) {
    head_failure = std::current_exception();
  }
  std::string_view checked_out;
  if (found_head && !found_head->detached && found_head->branch.starts_with("refs/heads/")) {
    checked_out = found_head->branch;
  }
  FetchResult fetched =
      fetch(git_dir, worktree.root(), remote, settings.auth, store, refs, checked_out);

  const std::string reference = settings.reference_name.empty() ? "HEAD" : settings.reference_name;
  const ObjectId target = fetched.remote.resolve(reference);

  if (head_failure) std::rethrow_exception(head_failure);
  const Head& head = *found_head;
  if (!head.unborn()) {
    const ObjectId local = *head.commit;
    // The walks stop at every commit that "shallow" lists, whose parents the
    // repository lacks.
    const ObjectIdSet& shallow = fetched.shallow;
    // Whether R is in L's history matters only when the fetch brought nothing.
    bool local_in_target;
    if (fetched.changed) {
      local_in_target = is_ancestor(store, local, target, shallow);
    } else {
      const HistoryRelation relation = relate_histories(store, local, target, shallow);
      if (relation.target_in_local) return PullOutcome::kAlreadyUpToDate;
      local_in_target = relation.local_in_target;
    }
    if (!local_in_target) throw Error("non-fast-forward update");
  }

  UpdateRequest request = update_request_for(worktree);
  request.head = head;
  update_to(request, store, target);
  return PullOutcome::kUpdated;
}

}  // namespace

PullOutcome Worktree::pull(const PullSettings& settings) const {
  return with_os_errors_as_errors([&] { return pull_into(*this, settings); });
}

}  // namespace gitclient
