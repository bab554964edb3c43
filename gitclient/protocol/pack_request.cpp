/*
 * Assembles the single-round pack request body from pkt-lines. build_pack_request sorts and
 * deduplicates wants and haves, picks capabilities from the advertised set and records the chosen
 * side band for reading the answer. It then writes the want lines, a flush-pkt, the have lines, an
 * optional flush-pkt and "done".
 */
#include "gitclient/protocol/pack_request.h"

#include <algorithm>

#include "gitclient/error.h"
#include "gitclient/protocol/agent.h"
#include "gitclient/protocol/pkt_line.h"

namespace gitclient {
namespace {

std::vector<ObjectId> sorted_unique(std::vector<ObjectId> ids) {
  // Sorting comes first because std::unique drops only adjacent duplicates.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::string line(std::string_view command, const ObjectId& id) {
  std::string text(command);
  text.push_back(' ');
  text.append(id.hex());
  text.push_back('\n');
  return text;
}

}  // namespace

PackRequest build_pack_request(const PackRequestOptions& options, const Capabilities& advertised,
                               std::string_view agent) {
  const std::vector<ObjectId> wants = sorted_unique(options.wants);
  const std::vector<ObjectId> haves = sorted_unique(options.haves);
  if (wants.empty()) throw Error("unexpected client error: pack request without wants");

  PackRequest request;
  std::vector<std::string> asked;
  // side-band-64k wins when both are advertised; the choice is returned so the answer is read with
  // the matching line limit.
  if (advertised.supports("side-band-64k")) {
    asked.emplace_back("side-band-64k");
    request.side_band = SideBand::kSideBand64k;
  } else if (advertised.supports("side-band")) {
    asked.emplace_back("side-band");
    request.side_band = SideBand::kSideBand;
  }
  if (advertised.supports("ofs-delta")) asked.emplace_back("ofs-delta");
  if (advertised.supports("agent")) asked.push_back("agent=" + agent_capability_value(agent));
  if (advertised.supports("no-progress")) asked.emplace_back("no-progress");
  if (options.include_tags && advertised.supports("include-tag")) asked.emplace_back("include-tag");

  std::string first = "want " + wants.front().hex();
  for (const std::string& capability : asked) first += " " + capability;
  first.push_back('\n');

  std::string& body = request.body;
  // A want or have line takes 50 bytes (4 length digits, the command, a blank, 40 hex digits, a
  // line feed), so the body usually fits without reallocating.
  body.reserve((wants.size() + haves.size()) * 50 + first.size() + 32);
  // The first want line carries the capabilities and the agent text, so it is the line that can be
  // too long, and its failure gets the upload-req prefix.
  try {
    append_pkt_line(body, first);
  } catch (const Error& e) {
    throw e.prefixed("sending upload-req message: encoding first want line: ");
  }
  for (size_t i = 1; i < wants.size(); ++i) append_pkt_line(body, line("want", wants[i]));
  append_flush_pkt(body);
  for (const ObjectId& have : haves) append_pkt_line(body, line("have", have));
  if (options.flush_after_haves) append_flush_pkt(body);
  append_pkt_line(body, "done\n");
  return request;
}

}  // namespace gitclient
