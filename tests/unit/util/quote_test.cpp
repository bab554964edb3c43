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
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace gitclient
