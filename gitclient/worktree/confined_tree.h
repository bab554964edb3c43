// The top of the working tree, and the way down to a path below it, one
// component at a time through directory handles.
//
// A symbolic link met on the way is followed only while it leads to a place
// inside the top; one that leads outside, and a path that climbs above the
// top, fail with "chroot boundary crossed". More than kMaxLinks links on one
// path fail with "<operation> <path>: too many levels of symbolic links".
// Because every step opens a child of a handle already held, with no
// following of links in the opened name, nothing that changes on disk between
// the check and the write can send the write elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/directory.h"

namespace gitclient {

inline constexpr char kBoundaryCrossed[] = "chroot boundary crossed";

class ConfinedTree {
 public:
  static constexpr int kMaxLinks = 8;

  explicit ConfinedTree(std::string root);

  const std::string& root() const { return root_; }
  std::string full_path(std::string_view path) const;

  // The directory that holds `path` ("/" between its components). Without
  // `create`, nothing when a directory on the way is missing; with it, missing
  // directories are made with permission bits 0755. `operation` names the
  // step in the too-many-links text.
  std::optional<platform::Directory> parent_of(std::string_view path, bool create,
                                               std::string_view operation) const;

 private:
  std::string root_;
};

}  // namespace gitclient
