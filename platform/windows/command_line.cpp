/*
 * Builds a Windows command line, quoting each argument so that the child's parser splits it back
 * into the same strings.
 */
#include "platform/windows/command_line.h"

namespace platform {

void append_quoted_argument(std::string& command, std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    command.append(argument);
    return;
  }
  command.push_back('"');
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, plus one more to escape the quote. For example, a,
    // backslash, quote becomes a, three backslashes, quote. Backslashes elsewhere stay single.
    command.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    command.push_back(c);
  }
  // Trailing backslashes are doubled so that they do not escape the closing quote.
  command.append(backslashes * 2, '\\');
  command.push_back('"');
}

std::string command_line(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    command.push_back(' ');
    append_quoted_argument(command, argument);
  }
  return command;
}

}  // namespace platform
