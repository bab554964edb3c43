#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"

namespace platform {
namespace {

void write_whole(int fd, std::string_view text) noexcept {
  // One write call for the whole text; the loop only continues a write that
  // the system cut short or that a signal interrupted.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void write_stdout_line(std::string_view line) noexcept {
  try {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    write_whole(STDOUT_FILENO, whole);
  } catch (...) {
    // Out of memory for the line: output is best effort.
  }
}

void write_stderr(std::string_view text) noexcept { write_whole(STDERR_FILENO, text); }

}  // namespace platform
