// Text output on the standard streams.
//
// Each call writes its text in a single unbuffered write, so lines of standard
// output and standard error appear in the order they were written and never
// mix within a line. Write failures are ignored: output is best effort.
// Text is UTF-8. Here the bytes go out unchanged; the Windows implementation
// sends them through the console's wide-character interface when the stream
// is a console (invalid UTF-8 showing as U+FFFD) and unchanged otherwise.
#pragma once

#include <string_view>

namespace platform {

// Writes `line` and a line feed to standard output.
void write_stdout_line(std::string_view line) noexcept;

// Writes `text` to standard error as it is.
void write_stderr(std::string_view text) noexcept;

}  // namespace platform
