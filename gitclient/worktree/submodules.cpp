#include "gitclient/worktree/submodules.h"

#include "gitclient/config/config.h"
#include "gitclient/error.h"
#include "platform/directory.h"

namespace gitclient {

std::vector<Submodule> read_submodules(const std::string& root) {
  platform::Directory top = platform::Directory::open(root);
  std::optional<platform::FileStatus> status = top.status_if_exists(".gitmodules");
  if (!status) return {};
  if (status->type == platform::FileType::kSymlink) throw Error(".gitmodules is a symlink");
  std::string text;
  top.read_file(".gitmodules", [&](std::string_view piece) { text.append(piece); });
  Config config = Config::parse(text);
  std::vector<Submodule> submodules;
  for (const std::string& name : config.subsections("submodule")) {
    std::optional<std::string> path = config.get("submodule", name, "path");
    if (path) submodules.push_back(Submodule{name, *path});
  }
  return submodules;
}

std::optional<Submodule> find_submodule(const std::vector<Submodule>& submodules,
                                        std::string_view path) {
  for (const Submodule& submodule : submodules) {
    if (submodule.path == path) return submodule;
  }
  return std::nullopt;
}

}  // namespace gitclient
