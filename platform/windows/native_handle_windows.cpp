/*
 * Closes a Win32 handle for NativeHandle and reports whether CloseHandle succeeded.
 */
#include <windows.h>

#include "platform/native_handle.h"

namespace platform {

bool NativeHandle::close_native_handle(Value value) noexcept {
  return CloseHandle(reinterpret_cast<HANDLE>(value)) != 0;
}

}  // namespace platform
