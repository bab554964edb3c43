// UTF-8 and UTF-16 conversion, long-path forms and file facts shared by the
// Windows units of the platform layer only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/native_handle.h"

namespace platform {

std::wstring to_wide(std::string_view text);
// Bytes that are not UTF-8 become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The form of `path` for Windows calls: absolute, with backslashes, and with
// the "\\?\" (or "\\?\UNC\") prefix that lifts the length limit.
std::wstring long_path(std::string_view path);

inline HANDLE as_handle(const NativeHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}
inline NativeHandle own_handle(HANDLE handle) {
  return NativeHandle(handle == nullptr ? NativeHandle::kInvalid
                                        : reinterpret_cast<NativeHandle::Value>(handle));
}

// The FileStatus of an open handle; throws OsError ("<operation> <path>: ...").
FileStatus handle_status(HANDLE handle, std::string_view operation, std::string_view path);

}  // namespace platform
