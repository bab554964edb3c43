/*
 * Reads the current local time and breaks it into calendar fields; tm_year counts from 1900 and
 * tm_mon from 0, so both are shifted.
 */
#include <ctime>

#include "platform/local_time.h"

namespace platform {

LocalTime local_time_now() noexcept {
  std::time_t now = std::time(nullptr);
  struct tm parts {};
  ::localtime_r(&now, &parts);
  LocalTime time;
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = parts.tm_sec;
  return time;
}

}  // namespace platform
