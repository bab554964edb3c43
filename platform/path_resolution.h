// Canonical paths: symbolic-link resolution and the directory part of a path.
//
// resolve_symbolic_links walks the path from its root, component by
// component, examining each entry without following it:
//   - "." components are dropped, ".." removes the component before it;
//   - a symbolic link is read and its target put in its place: an absolute
//     target restarts the walk from the root (Windows: from its volume), a
//     relative one replaces the link's own component; more than
//     kMaxSymbolicLinks links in one resolution fail;
//   - an entry that is neither a directory nor a link and stands before the
//     last component fails with the system message for a path that is not
//     found, alone (Windows: junctions and mount points count as such an
//     entry and are not followed);
//   - the result is clean: no "." or "..", no doubled separator, no trailing
//     separator but at a root. On Windows each component then takes the name
//     the file system stores (letter case, long name instead of 8.3), a drive
//     letter is made upper case, and a long-path prefix or share root stays.
// Error texts (OsError):
//   - an entry that cannot be examined: "lstat <path walked so far>: <system
//     message>" (Windows: "GetFileAttributesEx", "FindFirstFile" or
//     "CreateFile" as the operation word);
//   - a link whose target cannot be read: "readlink <link path>: <system message>";
//   - a non-directory before the last component: the system message alone;
//   - too many links: "too many symbolic links in <path>".
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr int kMaxSymbolicLinks = 255;

// The canonical path of `path` (made absolute against the current directory first).
std::string resolve_symbolic_links(std::string_view path);

// Everything before the last separator, with no trailing separator except at
// a root ("/" here; "C:\" or "\\server\share\" on Windows). Never fails.
std::string directory_part(std::string_view path);

}  // namespace platform
