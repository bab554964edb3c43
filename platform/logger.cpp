/*
 * Builds dated lines and writes them to standard error; print and fatal share one mutex so each
 * line goes out whole, and fatal then ends the process with status 1.
 */
#include "platform/logger.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/process.h"

namespace platform {

std::string format_log_line(const LocalTime& time, std::string_view message) {
  char prefix[64];
  // A four-digit year gives a 20-character prefix, well inside the 64-byte buffer.
  int length = std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", time.year,
                             time.month, time.day, time.hour, time.minute, time.second);
  std::string line;
  line.reserve(static_cast<size_t>(length) + message.size() + 1);
  line.append(prefix, static_cast<size_t>(length));
  line.append(message);
  // An empty message still gets its line feed, so the line is the prefix alone.
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void Logger::print(std::string_view message) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_stderr(format_log_line(local_time_now(), message));
}

void Logger::fatal(std::string_view message) {
  // The lock is held until the process ends, so no other line follows this one.
  mutex_.lock();
  write_stderr(format_log_line(local_time_now(), message));
  exit_process(1);
}

}  // namespace platform
