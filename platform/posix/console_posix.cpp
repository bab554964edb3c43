#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"

namespace platform {
namespace {

// Blocks SIGPIPE on this thread while it lives, so that writing to a closed
// pipe fails with EPIPE instead of ending the process; a SIGPIPE raised
// meanwhile is discarded.
class SigpipeBlock {
 public:
  SigpipeBlock() noexcept {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    already_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeBlock() {
    if (raised_ && !already_pending_) {
      struct timespec no_wait {};
      sigtimedwait(&pipe_, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  void note_broken_pipe() noexcept { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool already_pending_ = false;
  bool raised_ = false;
};

void write_whole(int fd, std::string_view text) noexcept {
  SigpipeBlock block;
  // One write call for the whole text; the loop only continues a write that
  // the system cut short or that a signal interrupted.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) block.note_broken_pipe();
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
