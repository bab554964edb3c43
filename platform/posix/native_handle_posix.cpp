/*
 * Closes a native handle value as a POSIX file descriptor and reports success.
 */
#include <unistd.h>

#include "platform/native_handle.h"

namespace platform {

bool NativeHandle::close_native_handle(Value value) noexcept {
  return ::close(static_cast<int>(value)) == 0;
}

}  // namespace platform
