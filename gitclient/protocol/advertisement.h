// The reference advertisement of Git's pack protocol, version 0: what the
// server says it has before a fetch.
//
// parse_advertisement() reads it from the complete bytes of the discovery's
// answer: an optional "# service=git-upload-pack" line and flush-pkt, the
// first reference line with the capability list after a NUL, further
// references, peeled values ("<name>^{}"), shallow lines and a closing
// flush-pkt. A zero id followed by " capabilities^{}" stands for no references.
// The capabilities "multi_ack", "multi_ack_detailed" and "thin-pack" are struck
// from the result, so that they are never asked for.
//
// AdvertisementCollector finds where the advertisement ends in a stream that
// arrives in pieces (the output of git-upload-pack).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "gitclient/protocol/capabilities.h"
#include "gitclient/protocol/pkt_line.h"

namespace gitclient {

struct Advertisement {
  // The advertised references other than HEAD, in the order of the advertisement.
  std::vector<std::pair<std::string, ObjectId>> references;
  // HEAD's id when the server advertised HEAD.
  std::optional<ObjectId> head;
  // Peeled values: reference name (without "^{}") to the id it peels to.
  std::map<std::string, ObjectId> peeled;
  std::vector<ObjectId> shallows;
  Capabilities capabilities;

  // The id of an advertised reference ("HEAD" included); nothing when absent.
  std::optional<ObjectId> find(std::string_view name) const;
};

// Parses the discovery's answer. Throws Error with the failure text: "empty
// input", "remote repository is empty", "invalid pkt-len found", "unexpected
// EOF", the text of an "ERR " line, or "pkt-line <n>: <reason>" for a
// malformed advertisement.
Advertisement parse_advertisement(std::string_view bytes);

// Collects the advertisement from a stream until the flush-pkt that closes it.
class AdvertisementCollector {
 public:
  // The most bytes an advertisement may have: room for millions of references.
  static constexpr size_t kMaxBytes = 256 * 1024 * 1024;

  // Takes the next piece of the stream; returns how many of its bytes belong
  // to the advertisement (the rest follows it). Once the end is found, or the
  // stream can no longer be a valid advertisement (an "ERR " line, a bad
  // length), complete() is true and parse_advertisement(bytes()) gives the
  // result or the failure. Throws Error("advertisement larger than 256 MiB")
  // past kMaxBytes.
  size_t feed(std::string_view piece);
  bool complete() const { return complete_; }
  // Whether the stream ended the advertisement with a bad length or an "ERR " line.
  bool broken() const { return broken_; }
  // The bytes collected so far.
  const std::string& bytes() const { return bytes_; }
  std::string take_bytes() { return std::move(bytes_); }

 private:
  PktLineDecoder decoder_;
  std::string bytes_;
  size_t lines_ = 0;
  bool service_line_ = false;
  bool complete_ = false;
  bool broken_ = false;
};

}  // namespace gitclient
