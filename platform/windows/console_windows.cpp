/*
 * Writes text to standard output or standard error. A console receives UTF-16 through
 * WriteConsoleW; anything else receives raw bytes through WriteFile. Both paths loop over partial
 * writes. Failures, a missing handle and conversion exceptions end the write without reporting,
 * because both entry points are noexcept.
 */
#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/windows/windows_text.h"

namespace platform {
namespace {

// A console gets UTF-16 (invalid UTF-8 shows as U+FFFD); a file or a pipe
// gets the bytes unchanged. Either in one call.
void write_whole(DWORD stream, std::string_view text) noexcept {
  HANDLE handle = GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  try {
    if (GetConsoleMode(handle, &mode)) {
      std::wstring wide = to_wide(text);
      std::wstring_view rest = wide;
      while (!rest.empty()) {
        DWORD written = 0;
        // A write of zero characters counts as a failure, so the loop cannot spin forever.
        if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
            written == 0) {
          return;
        }
        rest.remove_prefix(written);
      }
      return;
    }
  } catch (...) {
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace

void write_stdout_line(std::string_view line) noexcept {
  try {
    // The newline is appended here so that the whole line goes out through a single write_whole.
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    write_whole(STD_OUTPUT_HANDLE, whole);
  } catch (...) {
  }
}

void write_stderr(std::string_view text) noexcept { write_whole(STD_ERROR_HANDLE, text); }

}  // namespace platform
