// The fatal logger: writes a failure line on standard error, dated in local
// time, and ends the process with status 1.
//
// A line is "YYYY/MM/DD HH:MM:SS <message>" plus a line feed unless the
// message already ends with one. A message of several lines keeps its later
// lines undated. Each line goes out in one write under the logger's own lock,
// so warnings written from other threads never mix with the failure line.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace platform {

// The line that the logger writes for `message` at `time`.
std::string format_log_line(const LocalTime& time, std::string_view message);

class Logger {
 public:
  Logger() = default;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Writes the dated line and returns.
  void print(std::string_view message);

  // Writes the dated line and ends the process with status 1.
  [[noreturn]] void fatal(std::string_view message);

 private:
  std::mutex mutex_;
};

}  // namespace platform
