// The command line of a Windows child process, from a program and its
// arguments, quoted so that the child's parser (CommandLineToArgvW and the C
// runtime's) reads back the same argument vector.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Appends one argument: as it is when it holds no blank or quote, else in
// quotes, with backslashes doubled only where they stand before a quote.
void append_quoted_argument(std::string& command, std::string_view argument);

// The program (quoted whole: that part is read without escapes) and the
// arguments, separated by spaces.
std::string command_line(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform
