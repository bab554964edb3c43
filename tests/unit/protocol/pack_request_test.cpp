/*
 * Tests build_pack_request: the exact request bytes for a set of wants, haves and advertised
 * capabilities, the side band it selects, and its limit on the length of the first want line. It
 * also tests how the agent text is made from REFRESH_VERSION and the TOLVEN_GIT_EXTRA_AGENT
 * variable. The body helper parses a capability string, builds the request and keeps only its
 * body.
 */
#include "gitclient/protocol/pack_request.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "gitclient/error.h"
#include "gitclient/protocol/agent.h"

namespace gitclient {
namespace {

const ObjectId kA = *ObjectId::from_hex(std::string(40, 'a'));
const ObjectId kB = *ObjectId::from_hex(std::string(40, 'b'));
const ObjectId kC = *ObjectId::from_hex(std::string(40, 'c'));
const std::string kAll =
    "multi_ack side-band side-band-64k ofs-delta thin-pack no-progress include-tag agent=git/2";

std::string body(const PackRequestOptions& options, std::string_view capabilities,
                 std::string_view agent = "refresh/1") {
  return build_pack_request(options, Capabilities::parse(capabilities), agent).body;
}

// Wants and haves are sorted and deduplicated. Capabilities go on the first want line in a fixed
// order: side-band-64k, ofs-delta, agent, no-progress, include-tag. multi_ack and thin-pack are
// never asked for. The first line's length is 0x72 = 114: 4 for the length, 5 for "want ", 40 for
// the id, then 64 for the capabilities and 1 for the newline. Without the pipe form, "done"
// follows the haves with no flush between them.
TEST(PackRequest, WritesTheExactBody) {
  const std::string a = std::string(40, 'a');
  const std::string b = std::string(40, 'b');
  const std::string c = std::string(40, 'c');
  const struct {
    PackRequestOptions options;
    std::string capabilities;
    std::string agent;
    std::string body;
  } cases[] = {
      // Sorted, each once; every capability we use in its order.
      {{{kC, kA, kC}, {kB, kA, kB}, true, false},
       kAll,
       "refresh/1",
       "0072want " + a + " side-band-64k ofs-delta agent=refresh/1 no-progress include-tag\n" +
           "0032want " + c + "\n0000" + "0032have " + a + "\n0032have " + b + "\n0009done\n"},
      // Tags not asked for; side-band without 64k; agent blanks become dots.
      {{{kA}, {}, false, false},
       "side-band include-tag agent=x",
       "refresh/1 extra\tt",
       "0054want " + a + " side-band agent=refresh/1.extra.t\n00000009done\n"},
      // Nothing advertised that we use; the pipe form ends the haves with a flush-pkt.
      {{{kA}, {kB}, true, true},
       "shallow",
       "refresh/1",
       "0032want " + a + "\n00000032have " + b + "\n00000009done\n"},
  };
  for (const auto& t : cases) EXPECT_EQ(body(t.options, t.capabilities, t.agent), t.body);
}

TEST(PackRequest, NamesTheSideBandOfTheAnswer) {
  PackRequestOptions options{{kA}, {}, false, false};
  EXPECT_EQ(build_pack_request(options, Capabilities::parse(kAll), "x").side_band,
            SideBand::kSideBand64k);
  EXPECT_EQ(build_pack_request(options, Capabilities::parse("side-band"), "x").side_band,
            SideBand::kSideBand);
  EXPECT_EQ(build_pack_request(options, Capabilities::parse("ofs-delta"), "x").side_band,
            SideBand::kNone);
}

// kMaxSendPayload is 65516 (written as "fff0"). "want " + 40 + " agent=" + fits + "\n" comes to
// exactly 65516 bytes, so one more character fails. The error is wrapped with what was being sent.
TEST(PackRequest, RefusesAFirstWantLineOverTheLimit) {
  PackRequestOptions options{{kA}, {}, false, false};
  const std::string fits(65516 - std::string("want  agent=\n").size() - 40, 'x');
  EXPECT_NO_THROW(body(options, "agent=a", fits));
  try {
    body(options, "agent=a", fits + "x");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "sending upload-req message: encoding first want line: payload is too long");
  }
  // The same agent text without the agent capability fits.
  EXPECT_NO_THROW(body(options, "ofs-delta", fits + "x"));
}

// nullopt gives the product token alone, while an empty extra adds a trailing space. agent_text
// reads TOLVEN_GIT_EXTRA_AGENT, and the variable is unset afterwards so other tests do not see it.
TEST(Agent, ProductTokenAndExtraText) {
  EXPECT_EQ(make_agent_text(std::nullopt), "refresh/" REFRESH_VERSION);
  EXPECT_EQ(make_agent_text(""), "refresh/" REFRESH_VERSION " ");
  EXPECT_EQ(make_agent_text("ci build"), "refresh/" REFRESH_VERSION " ci build");

  unsetenv("TOLVEN_GIT_EXTRA_AGENT");
  EXPECT_EQ(agent_text(), "refresh/" REFRESH_VERSION);
  setenv("TOLVEN_GIT_EXTRA_AGENT", "", 1);
  EXPECT_EQ(agent_text(), "refresh/" REFRESH_VERSION " ");
  unsetenv("TOLVEN_GIT_EXTRA_AGENT");

  // The blank, the DEL and each byte of the two-byte non-ASCII character become a dot; "~" and "!"
  // stay.
  EXPECT_EQ(agent_capability_value("a b\x7f\xc3\xa9~!"), "a.b...~!");
}

}  // namespace
}  // namespace gitclient
