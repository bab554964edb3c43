// The reader of upload-pack's answer to the pack request, fed push-style as
// the body arrives.
//
// The answer starts with acknowledgement lines ("NAK", "ACK <id>" with an
// optional status word), then the pack: with a side band, pkt-lines whose
// first byte names the band (1 pack data, 2 progress, 3 an error) up to a
// flush-pkt; without one, raw pack bytes to the end of the body. Pack data goes
// to the sink as it arrives, without gathering the pack.
//
// Failures among the acknowledgements read "error decoding upload-pack
// response: <cause>"; failures in the pack carry their own text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gitclient/error.h"
#include "gitclient/objects/object_id.h"
#include "gitclient/protocol/pack_request.h"
#include "gitclient/protocol/pkt_line.h"
#include "gitclient/util/byte_sink.h"

namespace gitclient {

struct Acknowledgement {
  bool ack = false;    // false for "NAK"
  ObjectId id;         // for "ACK"
  std::string status;  // "continue", "common", "ready", else empty
};

class AnswerReader {
 public:
  AnswerReader(SideBand side_band, ByteSink& pack) : side_band_(side_band), pack_(pack) {}

  // Takes the next piece of the body. Throws Error with the failure text;
  // errors of the sink pass through.
  void feed(std::string_view bytes);

  // To be called at the end of the body. Returns false when the body was
  // empty, which brings no pack; throws Error for a cut line.
  bool finish();

  // The failure to report when the body cannot be read to its end (the
  // connection broke): `cause` behind the prefix that the current part of
  // the answer calls for.
  Error read_failure(std::string_view cause) const;

  // The acknowledgements in the order they came; a server may send any number
  // of them, so only the first kMaxKeptAcknowledgements are kept.
  static constexpr size_t kMaxKeptAcknowledgements = 4096;
  const std::vector<Acknowledgement>& acknowledgements() const { return acknowledgements_; }

 private:
  enum class State { kAcknowledgements, kBands, kRaw, kDone };

  void read_acknowledgements(std::string_view& bytes);
  void acknowledgement_line(std::string_view& bytes);
  void read_bands(std::string_view& bytes);
  void band_line(std::string_view payload);
  void keep(Acknowledgement acknowledgement);

  const SideBand side_band_;
  ByteSink& pack_;
  State state_ = State::kAcknowledgements;
  PktLineDecoder decoder_;
  std::string lookahead_;  // bytes after an acknowledgement not yet known to be a pkt-line
  uint64_t received_ = 0;
  uint64_t acknowledgement_count_ = 0;
  std::vector<Acknowledgement> acknowledgements_;
};

}  // namespace gitclient
