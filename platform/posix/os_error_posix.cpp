/*
 * Turns errno codes into OsError exceptions whose text joins the operation, the path and the
 * system message, and sorts codes into the not-found, already-exists and cross-device cases.
 */
#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace platform {

std::string system_message(int code) {
  char buffer[256];
  // The GNU variant may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text;
}

void throw_os_error(std::string_view operation, std::string_view path, int code) {
  std::string text;
  // The 64 extra bytes leave room for the separators and a typical system message.
  text.reserve(operation.size() + path.size() + 64);
  text.append(operation).append(" ").append(path).append(": ").append(system_message(code));
  throw OsError(std::move(text), code);
}

void throw_os_error(int code) { throw OsError(system_message(code), code); }

void throw_name_too_long(std::string_view operation, std::string_view path) {
  throw_os_error(operation, path, ENAMETOOLONG);
}

// ENOTDIR also counts as not found, because a non-directory standing where a directory is expected
// means the entry cannot exist.
bool is_not_found(int code) { return code == ENOENT || code == ENOTDIR; }
bool is_already_exists(int code) { return code == EEXIST; }
bool is_cross_device(int code) { return code == EXDEV; }

}  // namespace platform
