#include "gitclient/util/quote.h"

#include <gtest/gtest.h>

namespace gitclient {
namespace {

TEST(Quote, EscapesLikeTheMessageFormats) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"origin", "\"origin\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\t\r", "\"line\\nfeed\\t\\r\""},
      {std::string_view("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"\xef\xbb\xbf", "\"\\ufeff\""},
  };
  // << c.in prints the raw input next to a failing case.
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(MaskControlCharacters, ShowsControlsInCaretNotation) {
  // The length 11 keeps the embedded NUL. Each control byte becomes ^ plus one character: NUL is
  // ^@, ESC is ^[ and DEL is ^?.
  EXPECT_EQ(mask_control_characters(std::string_view("a\0b\x1b[31m\r\x7f\x01", 11)),
            "a^@b^[[31m^M^?^A");
  // Tab, line feed and every byte from the blank up, UTF-8 included, stay.
  EXPECT_EQ(mask_control_characters("tab\tline\n caf\xc3\xa9 \xff"),
            "tab\tline\n caf\xc3\xa9 \xff");
}

}  // namespace
}  // namespace gitclient
