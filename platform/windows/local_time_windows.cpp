/*
 * Returns the current wall-clock time in the machine's time zone, to whole seconds.
 */
#include <windows.h>

#include "platform/local_time.h"

namespace platform {

LocalTime local_time_now() noexcept {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace platform
