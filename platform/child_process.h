// Child processes with pipes on their standard streams.
//
// A program is started directly, without a shell, from an argument vector; its
// standard input, output and error are pipes held by the ChildProcess object, and
// everything else of the parent is closed in the child. Pipe writes to a child
// that has gone away fail with OsError rather than ending our process. The POSIX
// build uses posix_spawn; the Windows build uses CreateProcessW with
// anonymous pipes and the arguments quoted by the Windows rules.
#pragma once

#include <memory>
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
  // The process and our ends of its pipes, in the platform's own terms.
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The full path of an executable file named `name` in the directories of the
// executable search path (PATH); nothing when there is none. Only absolute
// directories are searched. On Windows a name without an extension is also
// tried with ".exe".
std::optional<std::string> find_executable(std::string_view name);

// The directories of a PATH value, in order, relative ones left out.
std::vector<std::string> search_path_directories(std::string_view value);

// Whether `path` names a file that may be run (on POSIX: a regular file with
// an execute permission for us).
bool is_executable_file(const std::string& path);

// The separator between the directories of PATH (':' here, ';' on Windows).
char search_path_separator();
// What the file name of a program ends with ("" here, ".exe" on Windows).
std::string_view executable_suffix();

}  // namespace platform
