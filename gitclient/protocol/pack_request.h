// The body of the pack request (upload-pack's "want"/"have" negotiation in a
// single round, as smart HTTP needs it).
//
// Wants and haves go out sorted and each once. The first want line carries the
// capabilities we use, each only when the server advertised it, in this order:
// "side-band-64k" else "side-band", "ofs-delta", "agent=<agent>",
// "no-progress", and "include-tag" when tags are asked for. Then come a
// flush-pkt, the "have" lines, an optional flush-pkt and "done".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "gitclient/protocol/capabilities.h"

namespace gitclient {

enum class SideBand { kNone, kSideBand, kSideBand64k };

struct PackRequestOptions {
  std::vector<ObjectId> wants;  // at least one
  std::vector<ObjectId> haves;
  bool include_tags = false;       // ask for "include-tag" where advertised
  bool flush_after_haves = false;  // the form git-upload-pack over pipes expects
};

struct PackRequest {
  std::string body;
  // The side band the answer comes in, for AnswerReader.
  SideBand side_band = SideBand::kNone;
};

// Builds the body. `agent` is the agent text (agent.h). Throws Error
// "sending upload-req message: encoding first want line: payload is too long"
// when the first want line exceeds the pkt-line limit.
PackRequest build_pack_request(const PackRequestOptions& options, const Capabilities& advertised,
                               std::string_view agent);

}  // namespace gitclient
