// Reference names: the rules of git check-ref-format for a full name such as
// "refs/heads/main".
#pragma once

#include <string_view>

namespace gitclient {

// True when `name` is a valid full reference name: slash-separated
// components, none empty, none beginning with "." or ending with ".lock";
// no "..", "@{", control characters, blank, "~", "^", ":", "?", "*", "[" or
// "\"; not ending with "." or "/"; not "@"; at least two components.
bool is_valid_reference_name(std::string_view name);

}  // namespace gitclient
