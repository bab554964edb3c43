/*
 * Starts a child process whose standard input, output and error are three anonymous pipes, and
 * keeps the parent's ends in a State. start restricts inheritance to the child's three ends and
 * passes a filtered environment and a quoted command line to CreateProcessW. Callers write input,
 * read output and error until a read returns 0, and wait for the exit code, which is cached. The
 * destructor closes every pipe and waits for the child if no one has.
 */
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/native_handle.h"
#include "platform/os_error.h"
#include "platform/windows/command_line.h"
#include "platform/windows/windows_text.h"

namespace platform {

// status is set once wait has collected the exit code; later calls return it without waiting
// again.
struct ChildProcess::State {
  NativeHandle process;
  NativeHandle input;
  NativeHandle output;
  NativeHandle error;
  std::optional<int> status;
};

namespace {

struct Pipe {
  NativeHandle read;
  NativeHandle write;
};

// A pipe whose one end (`child_reads` says which) the child inherits.
Pipe make_pipe(const std::string& program, bool child_reads) {
  // Both ends start inheritable, and the parent's end is then made non-inheritable, so only the
  // child's end can be passed on.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0))
    throw_os_error("start", program, static_cast<int>(GetLastError()));
  Pipe pipe{own_handle(read), own_handle(write)};
  HANDLE ours = child_reads ? write : read;
  SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

size_t read_pipe(const NativeHandle& pipe, std::span<char> buffer) {
  if (!pipe.valid()) return 0;
  DWORD got = 0;
  // ReadFile takes a DWORD count, so a large span is filled at most 1 GiB at a time.
  DWORD want = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
  if (!ReadFile(as_handle(pipe), buffer.data(), want, &got, nullptr)) {
    int error = static_cast<int>(GetLastError());
    // When the child closes its end, the read fails with a broken pipe; that and end of file both
    // read as 0.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    throw_os_error(error);
  }
  return got;
}

// The parent's environment block less the withheld variables, whose names
// match without regard to letter case as Windows compares them.
std::wstring environment_block(const std::vector<std::string>& withheld_variables) {
  std::vector<std::wstring> withheld;
  for (const std::string& name : withheld_variables) withheld.push_back(to_wide(name));
  const auto same_name = [](std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
  };
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  if (strings == nullptr) return block;
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring_view variable(entry);
    // A name may begin with "=" (the current directories of the drives).
    std::wstring_view name = variable.substr(0, variable.find(L'=', 1));
    bool keep = true;
    for (const std::wstring& w : withheld) keep = keep && !same_name(name, w);
    if (keep) {
      block.append(variable);
      block.push_back(L'\0');
    }
  }
  FreeEnvironmentStringsW(strings);
  // The block ends with an extra NUL, and an empty block needs two NULs to form a valid empty
  // list.
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace

ChildProcess ChildProcess::start(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& withheld_variables) {
  // The child reads from input and writes to output and error; the parent keeps the opposite ends.
  Pipe input = make_pipe(program, true);
  Pipe output = make_pipe(program, false);
  Pipe error = make_pipe(program, false);

  HANDLE inherited[3] = {as_handle(input.read), as_handle(output.write), as_handle(error.write)};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_memory(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    throw_os_error("start", program, static_cast<int>(GetLastError()));
  }
  // Only the three pipe ends reach the child, none of our other handles.
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                            nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inherited[0];
  startup.StartupInfo.hStdOutput = inherited[1];
  startup.StartupInfo.hStdError = inherited[2];
  startup.lpAttributeList = list;

  // command.data() is passed because CreateProcessW may modify the command-line buffer.
  std::wstring command = to_wide(command_line(program, arguments));
  std::wstring environment = environment_block(withheld_variables);
  const std::wstring application = to_wide(program);
  PROCESS_INFORMATION info{};
  // Inheritance must be enabled for the handle list to apply. CREATE_UNICODE_ENVIRONMENT matches
  // the wide environment block.
  BOOL started =
      CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                     environment.data(), nullptr, &startup.StartupInfo, &info);
  // The error is captured before DeleteProcThreadAttributeList can overwrite the last error.
  int start_error = static_cast<int>(GetLastError());
  DeleteProcThreadAttributeList(list);
  if (!started) throw_os_error("start", program, start_error);
  CloseHandle(info.hThread);

  // The child's ends (input.read, output.write, error.write) close when the Pipe locals are
  // destroyed on return. After that, the parent's reads see end of output once the child closes
  // its own ends.
  auto state = std::make_unique<State>();
  state->process = own_handle(info.hProcess);
  state->input = std::move(input.write);
  state->output = std::move(output.read);
  state->error = std::move(error.read);
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The old state moves into a temporary; its destructor runs at the end of the block, closes
    // those pipes and waits for that child.
    ChildProcess old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!state_) return;
  // The pipes are closed first, so a child that is blocked reading input or writing output can
  // finish before the wait.
  state_->input.reset();
  state_->output.reset();
  state_->error.reset();
  if (!state_->status) {
    // Errors are swallowed because the destructor must not throw.
    try {
      wait();
    } catch (...) {
    }
  }
}

void ChildProcess::write_input(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // At most 1 GiB is written per call, and the loop continues after a partial write.
    DWORD n = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(as_handle(state_->input), bytes.data(), n, &written, nullptr)) {
      throw_os_error("write to", "child process", static_cast<int>(GetLastError()));
    }
    bytes.remove_prefix(written);
  }
}

void ChildProcess::close_input() { state_->input.reset(); }
void ChildProcess::close_output() { state_->output.reset(); }

size_t ChildProcess::read_output(std::span<char> buffer) {
  return read_pipe(state_->output, buffer);
}
size_t ChildProcess::read_error(std::span<char> buffer) { return read_pipe(state_->error, buffer); }

int ChildProcess::wait() {
  if (state_->status) return *state_->status;
  if (WaitForSingleObject(as_handle(state_->process), INFINITE) != WAIT_OBJECT_0) {
    throw_os_error(static_cast<int>(GetLastError()));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(as_handle(state_->process), &code))
    throw_os_error(static_cast<int>(GetLastError()));
  state_->status = static_cast<int>(code);
  return *state_->status;
}

bool is_executable_file(const std::string& path) {
  DWORD attributes = GetFileAttributesW(long_path(path).c_str());
  // Any existing non-directory counts; neither contents nor extension are checked.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

char search_path_separator() { return ';'; }
std::string_view executable_suffix() { return ".exe"; }

}  // namespace platform
