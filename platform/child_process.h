// Child processes with pipes on their standard streams.
//
// A program is started directly, without a shell, from an argument vector; its
// standard input, output and error are pipes held by the ChildProcess object, and
// everything else of the parent is closed in the child. Pipe writes to a child
// that has gone away fail with OsError rather than ending our process. The POSIX
// build uses posix_spawn; a Windows build would use CreateProcess with
// anonymous pipes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  // Starts `program` (a path) with `arguments` (not counting the program's own
  // name) and the parent's environment less the variables named in
  // `withheld_variables`. Throws OsError ("start <program>: ...").
  static ChildProcess start(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& withheld_variables = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the pipes and waits for the child.
  ~ChildProcess();

  // Writes all bytes to the child's standard input.
  void write_input(std::string_view bytes);
  // Closes the child's standard input (it reads the end of its input).
  void close_input();
  // Reads from standard output / error; returns 0 at the end.
  size_t read_output(std::span<char> buffer);
  size_t read_error(std::span<char> buffer);
  // Closes our end of the child's standard output (it gets a broken pipe).
  void close_output();

  // Waits for the child to end; its exit status, or 128 + the signal number
  // when a signal ended it. Further calls return the same value.
  int wait();

 private:
  ChildProcess() = default;
  void release() noexcept;

  long id_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::optional<int> status_;
};

// The full path of an executable file named `name` in the directories of the
// executable search path (PATH); nothing when there is none.
std::optional<std::string> find_executable(std::string_view name);

}  // namespace platform
