/*
 * Encodes and decodes pkt-lines. The append functions write a four-digit hex length and then the
 * payload to an output string. parse_pkt_len validates those digits, and PktLineDecoder uses it to
 * cut whole lines out of a stream that arrives in arbitrary pieces. The decoder returns views
 * either straight into the caller's input or into its own line_ buffer, so each payload must be
 * used before next() is called again.
 */
#include "gitclient/protocol/pkt_line.h"

#include <algorithm>

#include "gitclient/error.h"
#include "gitclient/util/ascii.h"

namespace gitclient {
namespace {

// The announced length counts these digits too, so the payload size is always the length minus
// four.
constexpr size_t kLengthDigits = 4;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void append_pkt_line(std::string& out, std::string_view payload) {
  if (payload.size() > kMaxSendPayload) throw Error("payload is too long");
  static constexpr char kDigits[] = "0123456789abcdef";
  // For example, the 5-byte payload "hello" gives length 9, written as the nibbles 0,0,0,9, so out
  // gains "0009hello".
  const size_t length = payload.size() + kLengthDigits;
  out.push_back(kDigits[(length >> 12) & 0xf]);
  out.push_back(kDigits[(length >> 8) & 0xf]);
  out.push_back(kDigits[(length >> 4) & 0xf]);
  out.push_back(kDigits[length & 0xf]);
  out.append(payload);
}

void append_flush_pkt(std::string& out) { out.append(kFlushPkt); }

std::optional<size_t> parse_pkt_len(std::string_view digits) {
  if (digits.size() != kLengthDigits) return std::nullopt;
  size_t length = 0;
  for (char c : digits) {
    const int value = hex_digit_value(c);
    if (value < 0) return std::nullopt;
    length = length << 4 | static_cast<size_t>(value);
  }
  // Length 0 is the flush-pkt. Lengths 1 to 4 would leave no room for a payload and are refused,
  // so "000a" yields 6 while "0004" yields nothing.
  if (length == 0) return 0;
  if (length <= kLengthDigits || length - kLengthDigits > kMaxReadPayload) return std::nullopt;
  return length - kLengthDigits;
}

std::string_view without_line_feed(std::string_view payload) {
  if (!payload.empty() && payload.back() == '\n') payload.remove_suffix(1);
  return payload;
}

std::optional<std::string_view> error_line_text(std::string_view payload) {
  if (!payload.starts_with("ERR ")) return std::nullopt;
  payload.remove_prefix(4);
  while (!payload.empty() && is_blank(payload.front())) payload.remove_prefix(1);
  while (!payload.empty() && is_blank(payload.back())) payload.remove_suffix(1);
  return payload;
}

std::optional<PktLine> PktLineDecoder::next(std::string_view& input) {
  // Fast path: the whole pkt-line lies in `input`, nothing is copied.
  if (kept_.empty() && input.size() >= kLengthDigits) {
    const auto length = parse_pkt_len(input.substr(0, kLengthDigits));
    if (!length) throw Error(kInvalidPktLen);
    // When the digits are valid but the payload is only partly present, control falls through and
    // the slow path copies the digits and the partial payload into kept_.
    if (input.size() >= kLengthDigits + *length) {
      PktLine line{*length == 0, input.substr(kLengthDigits, *length)};
      input.remove_prefix(kLengthDigits + *length);
      return line;
    }
  }
  // Slow path: gather the length digits, then the payload, in kept_.
  if (kept_.size() < kLengthDigits) {
    const size_t take = std::min(kLengthDigits - kept_.size(), input.size());
    kept_.append(input.substr(0, take));
    input.remove_prefix(take);
    // Fewer than four bytes have been gathered so far: all of input was used, and the caller must
    // supply more.
    if (kept_.size() < kLengthDigits) return std::nullopt;
  }
  const auto length = parse_pkt_len(std::string_view(kept_).substr(0, kLengthDigits));
  if (!length) throw Error(kInvalidPktLen);
  const size_t total = kLengthDigits + *length;
  const size_t take = std::min(total - kept_.size(), input.size());
  kept_.append(input.substr(0, take));
  input.remove_prefix(take);
  if (kept_.size() < total) return std::nullopt;
  // Hand out a view of a line that stays valid until the next call: move it
  // aside so that kept_ is free for the next line.
  line_.swap(kept_);
  // After the swap, kept_ holds the previous line's bytes, which are dropped here.
  kept_.clear();
  return PktLine{*length == 0, std::string_view(line_).substr(kLengthDigits)};
}

void PktLineDecoder::finish() const {
  if (kept_.empty()) return;
  // The stream ended after one to three length digits.
  if (kept_.size() < kLengthDigits) throw Error(kInvalidPktLen);
  throw Error("unexpected EOF");
}

}  // namespace gitclient
