/*
 * Turns Win32 error codes into OsError exceptions whose text names the operation, the path and the
 * system message, and sorts codes into the kinds the portable layer checks for.
 */
#include <windows.h>

#include "platform/os_error.h"
#include "platform/windows/windows_text.h"

namespace platform {

std::string system_message(int code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocates the buffer itself. With no message for the code, the text becomes
  // "error " followed by the code as an unsigned number.
  if (n == 0 || buffer == nullptr) return "error " + std::to_string(static_cast<unsigned>(code));
  std::wstring_view text(buffer, n);
  // System messages end in a line break, which is trimmed along with any trailing spaces.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string message = to_utf8(text);
  LocalFree(buffer);
  return message;
}

void throw_os_error(std::string_view operation, std::string_view path, int code) {
  std::string text;
  // Operation "open" and path "C:\a" give "open C:\a: " followed by the system message.
  text.append(operation).append(" ").append(path).append(": ").append(system_message(code));
  throw OsError(std::move(text), code);
}

void throw_os_error(int code) { throw OsError(system_message(code), code); }

bool is_not_found(int code) {
  // An invalid name and ERROR_DIRECTORY also count as not found, so the *_if_exists callers return
  // nothing for them.
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_DIRECTORY;
}
void throw_name_too_long(std::string_view operation, std::string_view path) {
  throw_os_error(operation, path, ERROR_FILENAME_EXCED_RANGE);
}

bool is_cross_device(int code) { return code == ERROR_NOT_SAME_DEVICE; }

bool is_already_exists(int code) {
  // Both codes are accepted because different calls report an existing target with one or the
  // other.
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

}  // namespace platform
