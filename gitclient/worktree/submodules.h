// The submodules that ".gitmodules" at the top of the working tree declares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gitclient {

struct Submodule {
  std::string name;
  std::string path;
};

// Reads ".gitmodules" below `root`; no file means no submodule. A symbolic
// link there fails with ".gitmodules is a symlink"; a file that cannot be
// parsed with the configuration reader's text.
std::vector<Submodule> read_submodules(const std::string& root);

// The submodule whose path is `path`, if any.
std::optional<Submodule> find_submodule(const std::vector<Submodule>& submodules,
                                        std::string_view path);

}  // namespace gitclient
