/*
 * Finds the path of the running executable and ends the process with a given status.
 */
#include <windows.h>

#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/windows/windows_text.h"

namespace platform {

std::string executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A return equal to the buffer size means the name may have been cut short, so the buffer
    // doubles and the call is retried.
    if (n == 0) throw_os_error(static_cast<int>(GetLastError()));
    if (n < path.size()) {
      path.resize(n);
      return to_utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

void exit_process(int status) noexcept {
  // TerminateProcess ends the process at once, without DLL detach notifications. ExitProcess is
  // reached only if that call returns.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
