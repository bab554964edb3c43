// Failures of operating-system calls.
//
// Every platform function that fails throws OsError. Its text is the one that
// reaches the user: usually "<operation> <path>: <system message>", the form
// that the Git client's failure texts carry.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class OsError : public std::runtime_error {
 public:
  OsError(std::string text, int code) : std::runtime_error(std::move(text)), code_(code) {}
  // The system error code (errno here, GetLastError() on Windows).
  int code() const { return code_; }

 private:
  int code_;
};

// The operating system's message for an error code, without a trailing line feed.
std::string system_message(int code);

// Throws OsError with "<operation> <path>: <system message>".
[[noreturn]] void throw_os_error(std::string_view operation, std::string_view path, int code);

// Throws OsError with the system message alone.
[[noreturn]] void throw_os_error(int code);

// Throws OsError with "<operation> <path>: <system message>" for a name or
// path too long for the file system (ENAMETOOLONG here,
// ERROR_FILENAME_EXCED_RANGE on Windows).
[[noreturn]] void throw_name_too_long(std::string_view operation, std::string_view path);

// Error codes that callers test for, in the platform's own numbering.
bool is_not_found(int code);
bool is_already_exists(int code);
// A rename between two file systems (EXDEV here, ERROR_NOT_SAME_DEVICE on Windows).
bool is_cross_device(int code);

}  // namespace platform
