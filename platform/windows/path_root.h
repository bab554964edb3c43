// The root of a Windows path: "C:\", "\\server\share\", "\\?\C:\" or
// "\\?\UNC\server\share\". Used by the path units of the Windows platform
// layer.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The length of the root at the start of `path`, the separator after it
// included when there is one; 0 for a relative path.
size_t path_root_length(std::string_view path);

// A root as the resolved path starts: backslashes, the drive letter in upper
// case, a separator at the end.
std::string canonical_root(std::string_view root);

}  // namespace platform
