// Driver of bench/worktree.sh: runs the change check or the update on a
// working copy, once, so that the script can time it as a whole process
// beside git doing the same work.
//
//   worktree_bench check <git-dir> <root>           prints the number of changed entries
//   worktree_bench update <git-dir> <root> <commit> brings the working copy to <commit>
#include <cstdio>
#include <cstring>
#include <string>

#include "gitclient/index/index.h"
#include "gitclient/odb/object_store.h"
#include "gitclient/worktree/change_check.h"
#include "gitclient/worktree/update.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: worktree_bench check|update <git-dir> <root> [commit]\n", stderr);
    return 2;
  }
  try {
    std::string git_dir = argv[2];
    std::string root = argv[3];
    if (std::strcmp(argv[1], "check") == 0) {
      gitclient::Index index = gitclient::read_index(git_dir);
      auto status = platform::lstat_if_exists(platform::join_path(git_dir, "index"));
      std::optional<platform::FileTime> index_time;
      if (status) index_time = status->modified;
      size_t changed = gitclient::find_changed_entries(root, index.entries, index_time).size();
      std::printf("%zu\n", changed);
      return 0;
    }
    if (std::strcmp(argv[1], "update") == 0 && argc == 5) {
      gitclient::UpdateRequest request;
      request.git_dir = git_dir;
      request.root = root;
      gitclient::ObjectStore store(git_dir);
      gitclient::update_to(request, store, *gitclient::ObjectId::from_hex(argv[4]));
      return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fputs("unknown command\n", stderr);
  return 2;
}
