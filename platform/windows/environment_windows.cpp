/*
 * Reads an environment variable through the wide-character API and returns it as UTF-8, telling a
 * variable that is not set apart from one that is set to an empty value.
 */
#include <windows.h>

#include "platform/environment.h"
#include "platform/windows/windows_text.h"

namespace platform {

std::optional<std::string> find_env(std::string_view name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Zero with ERROR_ENVVAR_NOT_FOUND means unset. Zero for any other reason is taken as an empty
    // value.
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return to_utf8(value);
    }
    // A buffer that is too small makes the call return the size it needs, terminator included, so
    // the buffer grows to that size and the call is retried.
    value.resize(n);
  }
}

std::string get_env(std::string_view name) { return find_env(name).value_or(std::string()); }

}  // namespace platform
