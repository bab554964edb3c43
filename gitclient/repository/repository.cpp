#include "gitclient/gitclient.h"

namespace gitclient {

Repository Repository::open(const std::string&, const OpenOptions&) {
  throw Error("repository open is not built yet");
}

Worktree Repository::worktree() const { throw Error("worktree is not built yet"); }

}  // namespace gitclient
