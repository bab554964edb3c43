#include "gitclient/gitclient.h"

namespace gitclient {

PullOutcome Worktree::pull(const PullSettings&) const { throw Error("pull is not built yet"); }

}  // namespace gitclient
