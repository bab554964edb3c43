/*
 * Splits upload-pack's answer, fed in pieces, into acknowledgements and pack bytes that go
 * straight to the sink. feed() dispatches on state_. Acknowledgement pkt-lines are read until
 * something else arrives: with a side band, a line that is no acknowledgement starts the band
 * reading; without one, four bytes that are not all hex start the raw passthrough. Band lines up
 * to a flush-pkt pass pack data on, skip progress and throw on errors. The shared PktLineDecoder
 * keeps partial lines between calls, and finish() and read_failure() choose the error prefix from
 * how far the answer got.
 */
#include "gitclient/protocol/answer_reader.h"

#include <algorithm>

#include "gitclient/protocol/pkt_line.h"
#include "gitclient/util/ascii.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

constexpr std::string_view kAcknowledgementError = "error decoding upload-pack response: ";
constexpr size_t kLengthDigits = 4;

constexpr char kPackBand = 1;
constexpr char kProgressBand = 2;
constexpr char kErrorBand = 3;

bool all_hex(std::string_view text) { return std::all_of(text.begin(), text.end(), is_hex_digit); }

Error acknowledgement_error(std::string_view cause) {
  std::string text(kAcknowledgementError);
  text.append(cause);
  return Error(std::move(text));
}

// Only line[3] is checked here, the "ACK" itself by the caller. A status other than continue,
// common or ready is dropped, and so is anything after the first word: "ACK <id> ready\n" gives
// "ready", while "ACK <id> ready x" gives an empty status.
Acknowledgement parse_ack(std::string_view payload) {
  // "ACK" SP obj-id [SP status] [LF]
  const std::string_view line = without_line_feed(payload);
  constexpr size_t kHashAt = 4;
  const auto id = line.size() >= kHashAt + ObjectId::kHexSize && line[3] == ' '
                      ? ObjectId::from_hex(line.substr(kHashAt, ObjectId::kHexSize))
                      : std::nullopt;
  if (!id) throw acknowledgement_error("malformed ACK " + quote(payload));
  std::string_view status = line.substr(kHashAt + ObjectId::kHexSize);
  while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
  if (status != "continue" && status != "common" && status != "ready") status = {};
  return Acknowledgement{true, *id, std::string(status)};
}

}  // namespace

void AnswerReader::feed(std::string_view bytes) {
  // received_ counts every byte, even those ignored after the end, so finish() can tell an empty
  // body from one that brought something.
  received_ += bytes.size();
  // The loop runs until the piece is used up, so bytes left over after a state change go to the
  // new state's reader.
  while (!bytes.empty()) {
    switch (state_) {
      case State::kAcknowledgements:
        read_acknowledgements(bytes);
        break;
      case State::kBands:
        read_bands(bytes);
        break;
      case State::kRaw:
        pack_.write(bytes);
        bytes = {};
        break;
      case State::kDone:  // a flush-pkt ended the pack; nothing after it counts
        bytes = {};
        break;
    }
  }
}

void AnswerReader::read_acknowledgements(std::string_view& bytes) {
  // Only after at least one acknowledgement and with no partial line in the decoder; lookahead_
  // gathers the four bytes across pieces. E.g. pieces "PA" and "CK…" make "PACK", which is not
  // hex, so those four bytes go to the pack and the rest of the second piece follows in the kRaw
  // state.
  if (side_band_ == SideBand::kNone && acknowledgement_count_ != 0 && !decoder_.partial()) {
    // Without a side band the raw pack may follow any acknowledgement; it
    // begins with "PACK", never with the hex digits of a pkt-len.
    const size_t take = std::min(kLengthDigits - lookahead_.size(), bytes.size());
    lookahead_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (lookahead_.size() < kLengthDigits) return;
    std::string ahead;
    ahead.swap(lookahead_);
    if (!all_hex(ahead)) {
      state_ = State::kRaw;
      pack_.write(ahead);
      return;
    }
    // Feeding only the four digits leaves a partial line in the decoder, so the bytes that
    // complete it pass this lookahead by.
    std::string_view digits = ahead;
    acknowledgement_line(digits);
    return;
  }
  acknowledgement_line(bytes);
}

void AnswerReader::acknowledgement_line(std::string_view& bytes) {
  // With a side band, any line after the first that is no acknowledgement
  // belongs to the pack, and so do its failures.
  const bool surely_acknowledgement = acknowledgement_count_ == 0 || side_band_ == SideBand::kNone;
  std::optional<PktLine> line;
  try {
    line = decoder_.next(bytes);
  } catch (const Error& e) {
    if (!surely_acknowledgement) throw;
    throw e.prefixed(kAcknowledgementError);
  }
  if (!line) return;
  // A flush-pkt is never valid here, because acknowledgements are followed by the pack and not
  // closed by a flush.
  if (line->flush) throw acknowledgement_error("unexpected flush");
  const std::string_view payload = line->payload;
  if (auto text = error_line_text(payload)) {
    if (!surely_acknowledgement) throw Error(mask_control_characters(*text));
    throw acknowledgement_error(mask_control_characters(*text));
  }
  if (payload.starts_with("NAK")) {
    keep(Acknowledgement{});
  } else if (payload.starts_with("ACK")) {
    keep(parse_ack(payload));
  } else if (side_band_ != SideBand::kNone && acknowledgement_count_ != 0) {
    state_ = State::kBands;
    band_line(payload);
  } else {
    throw acknowledgement_error("unexpected content " + quote(payload));
  }
}

void AnswerReader::keep(Acknowledgement acknowledgement) {
  ++acknowledgement_count_;
  // Counting goes on past the cap so the tests on acknowledgement_count_ stay right; only storing
  // stops.
  if (acknowledgements_.size() < kMaxKeptAcknowledgements) {
    acknowledgements_.push_back(std::move(acknowledgement));
  }
}

void AnswerReader::read_bands(std::string_view& bytes) {
  while (auto line = decoder_.next(bytes)) {
    if (line->flush) {
      state_ = State::kDone;
      bytes = {};
      return;
    }
    band_line(line->payload);
  }
}

void AnswerReader::band_line(std::string_view payload) {
  if (auto text = error_line_text(payload)) throw Error(mask_control_characters(*text));
  // The limits apply to the payload, band byte included: 65520 bytes with side-band-64k, 1000 with
  // side-band.
  const size_t limit = side_band_ == SideBand::kSideBand64k ? 65520 : 1000;
  if (payload.size() > limit) throw Error("max. packed size exceeded");
  switch (payload.front()) {
    case kPackBand:
      pack_.write(payload.substr(1));
      break;
    case kProgressBand:
      break;
    case kErrorBand:
      throw Error("unexpected error: " + mask_control_characters(payload.substr(1)));
    default:
      throw Error("unknown channel " + mask_control_characters(payload));
  }
}

bool AnswerReader::finish() {
  // A body with no bytes at all brings no pack, which is not an error here.
  if (received_ == 0) return false;
  if (state_ == State::kAcknowledgements) {
    if (!lookahead_.empty()) {
      // Fewer than four bytes after the acknowledgements.
      if (all_hex(lookahead_)) throw acknowledgement_error(kInvalidPktLen);
      state_ = State::kRaw;
      pack_.write(lookahead_);
      lookahead_.clear();
      return true;
    }
    try {
      decoder_.finish();
    } catch (const Error& e) {
      // Once acknowledgements were seen and a side band is in use, the cut line may have been a
      // band line, so it keeps its own text.
      if (acknowledgement_count_ != 0 && side_band_ != SideBand::kNone) throw;
      throw e.prefixed(kAcknowledgementError);
    }
  } else if (state_ == State::kBands) {
    decoder_.finish();
  }
  return true;
}

Error AnswerReader::read_failure(std::string_view cause) const {
  // Only before any acknowledgement does a broken connection count as a failure of the
  // acknowledgements; after that the cause is reported bare.
  if (state_ == State::kAcknowledgements && acknowledgement_count_ == 0) {
    return acknowledgement_error(cause);
  }
  return Error(std::string(cause));
}

}  // namespace gitclient
