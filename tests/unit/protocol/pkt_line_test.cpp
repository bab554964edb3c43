/*
 * Tests pkt-line encoding and PktLineDecoder. next takes bytes from the front of a string_view and
 * returns a line once it is whole, and finish raises an error if the stream stopped partway
 * through a line. The decode helper feeds a stream in pieces of every size and checks that each
 * piece is used up. It writes down lines, flushes and the final error, so each test can compare a
 * whole stream's result at once.
 */
#include "gitclient/protocol/pkt_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "gitclient/error.h"

namespace gitclient {
namespace {

// Feeds `stream` to a decoder in pieces of `piece` bytes; returns the lines
// as "payload" or "<flush>", then "<error: text>" if the stream failed.
std::vector<std::string> decode(std::string_view stream, size_t piece) {
  std::vector<std::string> out;
  PktLineDecoder decoder;
  try {
    for (size_t at = 0; at < stream.size(); at += piece) {
      std::string_view input = stream.substr(at, piece);
      // next returns nothing once it needs more bytes, keeping the partial line for the next
      // piece.
      while (auto line = decoder.next(input)) {
        out.push_back(line->flush ? "<flush>" : std::string(line->payload));
      }
      // next must use up every piece it is given, even when no line comes out of it.
      EXPECT_TRUE(input.empty());
    }
    // finish is where a line cut off at the end of the stream is reported.
    decoder.finish();
  } catch (const Error& e) {
    out.push_back(std::string("<error: ") + e.what() + ">");
  }
  return out;
}

// The length counts the 4 prefix digits, so "a\n" is "0006". An empty payload is "0004", distinct
// from the flush "0000", and 0xfa is written in lower case.
TEST(PktLine, EncodesWithLowerCaseLengthDigits) {
  std::string out;
  append_pkt_line(out, "a\n");
  append_flush_pkt(out);
  append_pkt_line(out, "");
  append_pkt_line(out, std::string(0xfa - 4, 'x'));
  EXPECT_EQ(out.substr(0, 14), "0006a\n00000004");
  EXPECT_EQ(out.substr(14, 4), "00fa");
}

// kMaxSendPayload is the largest payload written, with the prefix "fff0"; one more byte throws.
TEST(PktLine, RefusesPayloadsOverTheSendLimit) {
  std::string out;
  append_pkt_line(out, std::string(kMaxSendPayload, 'x'));
  EXPECT_EQ(out.substr(0, 4), "fff0");
  try {
    append_pkt_line(out, std::string(kMaxSendPayload + 1, 'x'));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "payload is too long");
  }
}

// The read limit ("fff4") is above the send limit ("fff0"). "000b" is 11 - 4 = 7 bytes,
// "foobar\n".
TEST(PktLine, DecodesWhateverThePieceSize) {
  std::string stream = "0006a\n0000000bfoobar\n";
  std::string big(kMaxReadPayload, 'z');
  stream += "fff4" + big;  // the largest payload a reader takes
  for (size_t piece : {1, 2, 3, 5, 7, 4096, 100000}) {
    const auto lines = decode(stream, piece);
    ASSERT_EQ(lines.size(), 4u) << piece;
    EXPECT_EQ(lines[0], "a\n");
    EXPECT_EQ(lines[1], "<flush>");
    EXPECT_EQ(lines[2], "foobar\n");
    EXPECT_EQ(lines[3], big);
  }
}

// The decoder rejects "0001" to "0003", and also "0004" even though the encoder writes it. A
// two-digit cut length counts as invalid, not as EOF, while a cut payload is EOF.
TEST(PktLine, ReportsBadAndCutLines) {
  const struct {
    std::string_view stream;
    std::string_view last;
  } cases[] = {
      {"0001", "<error: invalid pkt-len found>"},
      {"0004", "<error: invalid pkt-len found>"},
      {"fff5", "<error: invalid pkt-len found>"},  // payload of 65521 bytes
      {"00g6ab", "<error: invalid pkt-len found>"},
      {"PACK", "<error: invalid pkt-len found>"},
      {"00", "<error: invalid pkt-len found>"},
      {"0006a", "<error: unexpected EOF>"},
      {"0006a\n000", "<error: invalid pkt-len found>"},
      {"000Ahello!", "hello!"},  // upper-case digits are read
  };
  for (const auto& c : cases) {
    for (size_t piece : {1, 64}) {
      const auto lines = decode(c.stream, piece);
      ASSERT_FALSE(lines.empty()) << c.stream;
      EXPECT_EQ(lines.back(), c.last) << c.stream << " in pieces of " << piece;
    }
  }
}

// Only the "ERR " prefix is matched, and the text is returned with its surrounding blanks and
// newline trimmed.
TEST(PktLine, ErrorLineText) {
  EXPECT_EQ(error_line_text("ERR  access denied \n"), "access denied");
  EXPECT_EQ(error_line_text("ERR \n"), "");
  EXPECT_EQ(error_line_text("ERROR x"), std::nullopt);
  EXPECT_EQ(error_line_text("NAK\n"), std::nullopt);
}

}  // namespace
}  // namespace gitclient
