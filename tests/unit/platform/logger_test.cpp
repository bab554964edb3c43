/*
 * Tests format_log_line, which puts a date and time stamp before a message and ends the text with
 * exactly one line feed, and Logger::fatal, which writes such a line and exits with status 1. The
 * fatal case runs as a death test, where the clock cannot be fixed, so its standard error is
 * matched by shape rather than exact text.
 */
#include "platform/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

namespace {

// Fields are padded to two digits, so month 3 and second 2 become 03 and 02. A trailing line feed
// is not doubled, inner lines get no stamp, and an empty message still gets the stamp and a space.
TEST(FormatLogLine, DatesTheFirstLineOnlyAndEndsWithOneLineFeed) {
  const platform::LocalTime time{2024, 3, 7, 9, 5, 2};
  struct Case {
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {"plain", "2024/03/07 09:05:02 plain\n"},
      {"ends with a line feed\n", "2024/03/07 09:05:02 ends with a line feed\n"},
      {"first\nsecond\nthird", "2024/03/07 09:05:02 first\nsecond\nthird\n"},
      {"", "2024/03/07 09:05:02 \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::format_log_line(time, c.message), c.line);
  EXPECT_EQ(platform::format_log_line({1999, 12, 31, 23, 59, 59}, "x"), "1999/12/31 23:59:59 x\n");
}

TEST(Logger, FatalWritesTheLineAndExitsWithStatusOne) {
  platform::Logger logger;
  // "YYYY/MM/DD HH:MM:SS went wrong\n" and nothing else.
  const auto dated_line = testing::Truly([](const std::string& text) {
    // Each '0' marks a position that must hold a digit, every other character must match exactly,
    // and the lengths must be equal.
    const std::string_view shape = "0000/00/00 00:00:00 went wrong\n";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                          : text[i] != shape[i])
        return false;
    }
    return true;
  });
  EXPECT_EXIT(logger.fatal("went wrong"), testing::ExitedWithCode(1), dated_line);
}

}  // namespace
