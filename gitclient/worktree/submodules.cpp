/*
 * Reads submodule declarations from ".gitmodules" and the initialised names from the repository's
 * config. It also builds a submodule's empty repository in the Git directory's "modules" area,
 * with the ".git" file pointing at it. module_git_dir turns a name into a path there and refuses
 * names that would leave that area.
 */
#include "gitclient/worktree/submodules.h"

#include "gitclient/config/config.h"
#include "gitclient/config/config_file.h"
#include "gitclient/error.h"
#include "gitclient/refs/ref_store.h"
#include "platform/directory.h"

namespace gitclient {

std::vector<Submodule> read_submodules(const std::string& root) {
  platform::Directory top = platform::Directory::open(root);
  std::optional<platform::FileStatus> status = top.status_if_exists(".gitmodules");
  if (!status) return {};
  // The status reports a link as a link, so a link is refused before anything is read through it.
  if (status->type == platform::FileType::kSymlink) throw Error(kGitmodulesSymlink);
  std::string text;
  top.read_file(".gitmodules", [&](std::string_view piece) { text.append(piece); });
  Config config = Config::parse(text);
  std::vector<Submodule> submodules;
  for (const std::string& name : config.subsections("submodule")) {
    std::optional<std::string> path = config.get("submodule", name, "path");
    // A declared submodule without a path is left out.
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
    // A submodule counts as initialised only when the repository config gives it a url.
    if (config.get("submodule", name, "url")) names.push_back(name);
  }
  return names;
}

namespace {

// The submodule's Git directory in the modules area; nothing for a name that
// climbs out of it or starts at a root.
std::optional<std::string> module_git_dir(const std::string& git_dir, std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  for (size_t start = 0;;) {
    size_t end = name.find_first_of("/\\", start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    // Empty parts refuse "a//b" and a trailing separator as well as "." and "..". "a/b" gives
    // modules/a/b, and "a/../b" gives nothing.
    if (part == ".." || part == "." || part.empty()) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return platform::join_path(platform::join_path(git_dir, "modules"), name);
}

void write_whole_file(const std::string& path, std::string_view content) {
  platform::File file = platform::File::open(path, platform::File::Mode::kTruncateWrite);
  file.write_all(content);
}

// What the ".git" file of the submodule at `path` says: the way from there to
// its repository, relative when the Git directory is the usual one at the top.
std::string git_file_text(const std::string& git_dir, const std::string& root,
                          std::string_view name, std::string_view path) {
  std::string module_dir = "modules/" + std::string(name);
  // The comparison is by string, so any other spelling of the usual place gets the full path.
  if (git_dir != platform::join_path(root, ".git")) {
    return "gitdir: " + platform::join_path(git_dir, module_dir) + "\n";
  }
  std::string text = "gitdir: ../";
  // One "../" for each slash, plus the first, climbs from the submodule's directory to the top.
  // Path "libs/x" with name "x" gives "gitdir: ../../.git/modules/x".
  for (char c : path) {
    if (c == '/') text += "../";
  }
  return text + ".git/" + module_dir + "\n";
}

}  // namespace

std::optional<ObjectId> submodule_head(const std::string& git_dir, std::string_view name) {
  std::optional<std::string> module_dir = module_git_dir(git_dir, name);
  if (!module_dir) return std::nullopt;
  if (!platform::lstat_if_exists(platform::join_path(*module_dir, "HEAD"))) return std::nullopt;
  Head head = RefStore(*module_dir).head();
  return head.commit;
}

void create_submodule_repository(const std::string& git_dir, const std::string& root,
                                 std::string_view name, std::string_view path,
                                 const platform::Directory& directory) {
  std::optional<std::string> module_dir = module_git_dir(git_dir, name);
  if (!module_dir) return;
  std::string head_path = platform::join_path(*module_dir, "HEAD");
  // A HEAD that is present marks a finished repository, since HEAD is written last; a run that
  // stopped earlier finds none and writes the rest again.
  if (platform::lstat_if_exists(head_path)) return;
  std::optional<std::string> url =
      read_repository_config(git_dir).get("submodule", std::string(name), "url");
  // A name without a url in the configuration is not initialised, so nothing is made.
  if (!url) return;

  for (const char* inner : {"objects/pack", "refs/heads", "refs/tags"}) {
    platform::create_directories(platform::join_path(*module_dir, inner));
  }
  write_whole_file(platform::join_path(*module_dir, "config"),
                   "[core]\n\trepositoryformatversion = 0\n\tbare = false\n"
                   "[remote \"origin\"]\n\turl = " +
                       config_value_text(*url) +
                       "\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n");
  // Anything already standing at ".git", file or directory, is kept.
  if (!directory.status_if_exists(".git")) {
    directory.write_file(".git", git_file_text(git_dir, root, name, path), 0644);
  }
  write_whole_file(head_path, "ref: refs/heads/master\n");
}

std::optional<Submodule> find_submodule(const std::vector<Submodule>& submodules,
                                        std::string_view path) {
  for (const Submodule& submodule : submodules) {
    // The first exact match wins and is returned as a copy.
    if (submodule.path == path) return submodule;
  }
  return std::nullopt;
}

}  // namespace gitclient
