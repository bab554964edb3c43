#include "gitclient/worktree/submodules.h"

#include "gitclient/config/config.h"
#include "gitclient/error.h"
#include "gitclient/refs/ref_store.h"
#include "platform/directory.h"

namespace gitclient {

std::vector<Submodule> read_submodules(const std::string& root) {
  platform::Directory top = platform::Directory::open(root);
  std::optional<platform::FileStatus> status = top.status_if_exists(".gitmodules");
  if (!status) return {};
  if (status->type == platform::FileType::kSymlink) throw Error(kGitmodulesSymlink);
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

std::vector<std::string> initialised_submodules(const std::string& git_dir) {
  std::optional<std::string> text =
      platform::read_file_if_exists(platform::join_path(git_dir, "config"));
  if (!text) return {};
  Config config = Config::parse(*text);
  std::vector<std::string> names;
  for (const std::string& name : config.subsections("submodule")) {
    if (config.get("submodule", name, "url")) names.push_back(name);
  }
  return names;
}

std::optional<ObjectId> submodule_head(const std::string& git_dir, std::string_view name) {
  // A name is a path below modules/; one that climbs or starts at a root is not followed.
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  for (size_t start = 0;;) {
    size_t end = name.find_first_of("/\\", start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part == ".." || part == "." || part.empty()) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string module_dir = platform::join_path(platform::join_path(git_dir, "modules"), name);
  if (!platform::lstat_if_exists(platform::join_path(module_dir, "HEAD"))) return std::nullopt;
  Head head = RefStore(module_dir).head();
  return head.commit;
}

std::optional<Submodule> find_submodule(const std::vector<Submodule>& submodules,
                                        std::string_view path) {
  for (const Submodule& submodule : submodules) {
    if (submodule.path == path) return submodule;
  }
  return std::nullopt;
}

}  // namespace gitclient
