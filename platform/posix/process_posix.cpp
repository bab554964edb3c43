/*
 * Reports the running executable's path by reading the /proc/self/exe link, growing the buffer
 * until the whole target fits. exit_process ends the process through _exit.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/process.h"

namespace platform {

std::string executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw_os_error(errno);
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // possibly cut short: try a larger buffer
  }
}

void exit_process(int status) noexcept { ::_exit(status); }

}  // namespace platform
