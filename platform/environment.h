// The process environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of a variable; an unset variable reads as the empty text.
std::string get_env(std::string_view name);

// The value of a variable, or nothing when it is unset (set to the empty text
// gives the empty text).
std::optional<std::string> find_env(std::string_view name);

}  // namespace platform
