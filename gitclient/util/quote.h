// Quoting of texts in failure messages: a text between double quotes with
// backslash escapes for double quotes, backslashes and characters that cannot
// be printed ("%q" in the message formats).
#pragma once

#include <string>
#include <string_view>

namespace gitclient {

std::string quote(std::string_view text);

}  // namespace gitclient
