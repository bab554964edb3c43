// Pkt-lines: the framing of every message of Git's pack protocol.
//
// A pkt-line is four hexadecimal digits giving the length of the line
// (the digits included), then the payload; "0000" is the flush-pkt. We send
// lower-case digits and refuse payloads above kMaxSendPayload bytes. When
// reading, a length of 1 to 4, a payload above kMaxReadPayload bytes or a
// non-hexadecimal digit is "invalid pkt-len found".
//
// PktLineDecoder is incremental: it is handed the stream piece by piece as it
// arrives and yields complete pkt-lines, keeping only the part of a line that
// a piece cut off.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gitclient {

inline constexpr char kInvalidPktLen[] = "invalid pkt-len found";
inline constexpr size_t kMaxSendPayload = 65516;
inline constexpr size_t kMaxReadPayload = 65520;
inline constexpr std::string_view kFlushPkt = "0000";

// Appends one pkt-line holding `payload` to `out`.
// Throws Error("payload is too long") above kMaxSendPayload bytes.
void append_pkt_line(std::string& out, std::string_view payload);
// Appends a flush-pkt to `out`.
void append_flush_pkt(std::string& out);

// The payload length that four length digits announce; nothing when they are
// not a valid pkt-len. A flush-pkt gives 0.
std::optional<size_t> parse_pkt_len(std::string_view digits);

// The payload with one trailing line feed removed.
std::string_view without_line_feed(std::string_view payload);

// The text of an "ERR " pkt-line (the rest, blanks trimmed); nothing for any
// other payload.
std::optional<std::string_view> error_line_text(std::string_view payload);

struct PktLine {
  bool flush = false;
  // Valid until the next call of the decoder that gave it.
  std::string_view payload;
};

class PktLineDecoder {
 public:
  // The next pkt-line from the kept bytes followed by `input`; `input` is
  // advanced past what was used. Nothing when `input` ends within a pkt-line:
  // that part is kept for the next call. Throws Error("invalid pkt-len found")
  // on a bad length.
  std::optional<PktLine> next(std::string_view& input);

  // True when part of a pkt-line is kept.
  bool partial() const { return !kept_.empty(); }

  // To be called where the stream ends: throws the text for a cut pkt-line,
  // "invalid pkt-len found" within the length digits, "unexpected EOF" within
  // the payload.
  void finish() const;

 private:
  std::string kept_;  // the part of a pkt-line that a piece cut off
  std::string line_;  // the last line completed from kept_
};

}  // namespace gitclient
