// The submodules that ".gitmodules" at the top of the working tree declares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "platform/directory.h"

namespace gitclient {

inline constexpr char kGitmodulesSymlink[] = ".gitmodules is a symlink";

struct Submodule {
  std::string name;
  std::string path;
};

// Reads ".gitmodules" below `root`; no file means no submodule. A symbolic
// link there fails with ".gitmodules is a symlink"; a file that cannot be
// parsed with the configuration reader's text.
std::vector<Submodule> read_submodules(const std::string& root);

// The names of the submodules that the repository's own configuration lists
// (the initialised ones).
std::vector<std::string> initialised_submodules(const std::string& git_dir);

// The commit that HEAD names in the submodule's repository in the modules area
// of the Git directory; nothing when that repository or its HEAD is missing,
// or the name could leave the modules area.
std::optional<ObjectId> submodule_head(const std::string& git_dir, std::string_view name);

// For an initialised submodule whose repository in the modules area has no
// HEAD yet: creates that repository, empty, with HEAD naming
// "refs/heads/master" and a remote "origin" holding the URL that the
// repository's configuration gives the submodule, and writes a ".git" file
// naming it (after "gitdir: ") in `directory`, the submodule's directory in
// the working tree at `path`, unless one stands there. HEAD is written last,
// so that a run stopped part-way is finished by the next one. Does nothing
// for a name that could leave the modules area.
void create_submodule_repository(const std::string& git_dir, const std::string& root,
                                 std::string_view name, std::string_view path,
                                 const platform::Directory& directory);

// The submodule whose path is `path`, if any.
std::optional<Submodule> find_submodule(const std::vector<Submodule>& submodules,
                                        std::string_view path);

}  // namespace gitclient
