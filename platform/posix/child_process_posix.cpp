/*
 * Starts a program with its standard input, output and error joined to pipes, and manages it
 * afterwards. start builds the pipes, the spawn attributes, the argument list and a filtered
 * environment. It then keeps the parent's pipe ends in a State owned by the ChildProcess it
 * returns. The destructor closes all three pipes before waiting, so the child sees the end of its
 * input and cannot stay blocked on a full output pipe.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/child_process.h"
#include "platform/native_handle.h"
#include "platform/os_error.h"

extern char** environ;

namespace platform {
namespace {

void close_fd(int& fd) noexcept {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Owns both ends of one pipe and closes whatever it still holds when destroyed, also when a later
// step of start throws.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

void make_pipe(Pipe& pipe, const std::string& program) {
  int fds[2];
  // O_CLOEXEC keeps these descriptors out of the child; only the copies that dup2 places on 0, 1
  // and 2 stay open there.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_os_error("start", program, errno);
  pipe.read = fds[0];
  pipe.write = fds[1];
}

// Holds SIGPIPE blocked for this thread while it lives, so that writing to a
// pipe whose reader is gone fails with EPIPE; a SIGPIPE raised meanwhile is
// taken off the pending set before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeBlock() {
    // Unless a SIGPIPE was already pending before, each one raised meanwhile is consumed with a
    // zero timeout, so restoring the mask does not deliver it.
    if (!was_pending_) {
      struct timespec zero = {0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_;
  sigset_t old_;
  bool was_pending_ = false;
};

size_t read_fd(const NativeHandle& fd, std::span<char> buffer) {
  // A stream that is already closed reads as end of data.
  if (!fd.valid()) return 0;
  for (;;) {
    ssize_t n = ::read(static_cast<int>(fd.get()), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw_os_error(errno);
  }
}

}  // namespace

struct ChildProcess::State {
  pid_t id = -1;
  NativeHandle input;
  NativeHandle output;
  NativeHandle error;
  std::optional<int> status;
};

ChildProcess ChildProcess::start(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& withheld_variables) {
  Pipe input, output, error;
  make_pipe(input, program);
  make_pipe(output, program);
  make_pipe(error, program);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read, 0);
  posix_spawn_file_actions_adddup2(&actions, output.write, 1);
  posix_spawn_file_actions_adddup2(&actions, error.write, 2);
  // Nothing else of ours (sockets, files) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child starts with default signal handling and an empty signal mask.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // SIGPIPE returns to its default action in the child, so a child writing to a closed pipe ends
  // by the signal.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  // The program string is both argv[0] and the path that is run; posix_spawn does not search PATH.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The parent's environment less the withheld variables.
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    // A name is the text up to the first '=', or the whole entry if it has none; withheld names
    // must match exactly, letter case included.
    std::string_view name = variable.substr(0, variable.find('='));
    bool withheld = false;
    for (const std::string& w : withheld_variables) withheld = withheld || name == w;
    if (!withheld) envp.push_back(*entry);
  }
  envp.push_back(nullptr);

  pid_t pid = -1;
  int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error code rather than setting errno.
  if (result != 0) throw_os_error("start", program, result);

  auto state = std::make_unique<State>();
  state->id = pid;
  // std::exchange leaves -1 in each Pipe, so its destructor closes only the child's ends, which
  // the parent no longer needs.
  state->input.reset(std::exchange(input.write, -1));
  state->output.reset(std::exchange(output.read, -1));
  state->error.reset(std::exchange(error.read, -1));
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The old state moves into a temporary whose destructor closes its pipes and waits for that
    // child, and only then is other's state taken.
    ChildProcess old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!state_) return;
  state_->input.reset();
  state_->output.reset();
  state_->error.reset();
  if (!state_->status) {
    try {
      wait();
    } catch (...) {
    }
  }
}

void ChildProcess::write_input(std::string_view bytes) {
  // With SIGPIPE blocked, writing to a child that has closed its input throws an OsError with
  // EPIPE instead of ending this process.
  SigpipeBlock block;
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(state_->input.get()), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error("write to", "child process", errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void ChildProcess::close_input() { state_->input.reset(); }
void ChildProcess::close_output() { state_->output.reset(); }

size_t ChildProcess::read_output(std::span<char> buffer) { return read_fd(state_->output, buffer); }
size_t ChildProcess::read_error(std::span<char> buffer) { return read_fd(state_->error, buffer); }

int ChildProcess::wait() {
  if (state_->status) return *state_->status;
  int raw = 0;
  while (::waitpid(state_->id, &raw, 0) < 0) {
    if (errno != EINTR) throw_os_error(errno);
  }
  // A normal exit gives the exit code; death by a signal gives 128 plus the signal number, so
  // signal 15 yields 143. The cached status stops later calls from waiting again.
  state_->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *state_->status;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to an executable regular file counts; access checks execute
  // permission for the real user.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

char search_path_separator() { return ':'; }
std::string_view executable_suffix() { return {}; }

}  // namespace platform
