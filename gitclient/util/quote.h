// Texts in failure messages: quoting (a text between double quotes with
// backslash escapes for double quotes, backslashes and characters that cannot
// be printed; every failure text that names a path, a URL or a reference
// quotes it this way), and the masking of a server's own text before it
// reaches a terminal.
#pragma once

#include <string>
#include <string_view>

namespace gitclient {

std::string quote(std::string_view text);

// A server's text made harmless for a terminal: each control character but tab
// and line feed is shown in caret notation ("^[" for escape, "^M" for a
// carriage return, "^@" for NUL, "^?" for delete); every other byte stays.
std::string mask_control_characters(std::string_view text);

}  // namespace gitclient
