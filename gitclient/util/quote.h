// Quoting of texts in failure messages: a text between double quotes with
// backslash escapes for double quotes, backslashes and characters that cannot
// be printed. Every failure text that names a path, a URL or a reference
// quotes it this way.
#pragma once

#include <string>
#include <string_view>

namespace gitclient {

std::string quote(std::string_view text);

}  // namespace gitclient
