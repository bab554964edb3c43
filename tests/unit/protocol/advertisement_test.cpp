/*
 * Tests parse_advertisement on hand-built pkt-line streams and on what the command-line git
 * upload-pack advertises. The hand-built cases pin the exact error text of each malformed form,
 * through error_of, which turns a parse failure into its text. Real repositories from GitSandbox
 * check references, peeled tags, shallows and capabilities, both with and without the HTTP service
 * header. AdvertisementCollector is tested feeding a stream in pieces: it must stop exactly at the
 * advertisement's end and leave the bytes that follow unread.
 */
#include "gitclient/protocol/advertisement.h"

#include <gtest/gtest.h>

#include "gitclient/error.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace gitclient {
namespace {

using namespace std::string_literals;

// Forty-hex ids. kZero is used to build the zero-id first line that an advertisement with no
// references carries.
const std::string kA(40, 'a');
const std::string kB(40, 'b');
const std::string kZero(40, '0');
const std::string kCaps = "side-band-64k ofs-delta multi_ack thin-pack agent=git/2.39.5";

// Wraps a payload in one pkt-line, with its four-hex-digit length prefix.
std::string pkt(const std::string& payload) {
  std::string out;
  append_pkt_line(out, payload);
  return out;
}

std::string error_of(std::string_view bytes) {
  return testing::error_text([&] { parse_advertisement(bytes); });
}

TEST(Advertisement, ReportsEveryMalformedForm) {
  // The "s" literal keeps the NUL between HEAD and the capabilities inside the string.
  const std::string first = pkt(kA + " HEAD\0"s + kCaps + "\n");
  const std::string service = pkt("# service=git-upload-pack\n") + "0000";
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "empty input"},
      {"0000", "remote repository is empty"},
      {service + "0000", "remote repository is empty"},
      {pkt(kZero + " capabilities^{}\0"s + kCaps) + "0000", "remote repository is empty"},
      {"00", "invalid pkt-len found"},
      {"<html>", "invalid pkt-len found"},
      {first + "0003", "invalid pkt-len found"},
      {first + "0030" + kA, "unexpected EOF"},
      {pkt("ERR  access denied \n"), "access denied"},
      {first + pkt("ERR gone"), "gone"},
      {first, "pkt-line 2: EOF"},
      {service, "pkt-line 3: EOF"},
      {pkt("abc\n"), "pkt-line 1: cannot read hash, pkt-line too short (abc)"},
      {pkt(std::string(40, 'z') + " HEAD"),
       "pkt-line 1: invalid hash text: " + std::string(40, 'z') + " ( HEAD)"},
      {service + pkt(kZero + " capab"), "pkt-line 3: too short zero-id ref ( capab)"},
      {pkt(kZero + " HEAD multi_ack ofs-delta"),
       "pkt-line 1: malformed zero-id ref ( HEAD multi_ack ofs-delta)"},
      {pkt(kA + "\n"), "pkt-line 1: line too short after hash"},
      {pkt(kA + "xHEAD"), "pkt-line 1: no space after hash (xHEAD)"},
      {pkt(kA + " HEAD"), "pkt-line 1: NULL not found (HEAD)"},
      {pkt(kA + " HEAD\0agent ofs-delta"s),
       "pkt-line 1: invalid capabilities: arguments required (agent ofs-delta)"},
      {pkt(kA + " HEAD\0symref"s), "pkt-line 1: invalid capabilities: arguments required (symref)"},
      {pkt(kA + " HEAD\0ofs-delta=1"s),
       "pkt-line 1: invalid capabilities: arguments not allowed (ofs-delta=1)"},
      {pkt(kA + " HEAD\0agent="s), "pkt-line 1: invalid capabilities: empty argument (agent=)"},
      {pkt(kA + " HEAD\0agent=a agent=b"s),
       "pkt-line 1: invalid capabilities: multiple arguments not allowed (agent=a agent=b)"},
      {first + pkt(kB + "refs/heads/x\n"),
       "pkt-line 2: malformed ref data: no space was found (" + kB + "refs/heads/x)"},
      {first + pkt(kB + " refs/heads/x y"),
       "pkt-line 2: malformed ref data: more than one space found (" + kB + " refs/heads/x y)"},
      {first + pkt("b0b refs/heads/x"), "pkt-line 2: invalid hash text: b0b ( refs/heads/x)"},
      {first + pkt("shallow abc\n"),
       "pkt-line 2: malformed shallow hash: wrong length, expected 40 bytes, read 3 bytes (abc)"},
      {first + pkt("shallow " + std::string(40, 'x')),
       "pkt-line 2: invalid hash text: " + std::string(40, 'x')},
      {first + pkt("shallow " + kB) + pkt(kB + " refs/heads/x"),
       "pkt-line 3: malformed shallow prefix, found \"bbbbbbbb\"... instead (" + kB +
           " refs/heads/x)"},
  };
  // PrintToString shows the input with its control bytes escaped when a case fails.
  for (const auto& c : cases)
    EXPECT_EQ(error_of(c.bytes), c.error) << ::testing::PrintToString(c.bytes);
}

// The "^{}" line must attach a peeled value to the ref before it, not add a reference of its own.
// HEAD is kept in head, not among the references.
TEST(Advertisement, ReadsReferencesPeeledValuesShallowsAndCapabilities) {
  const std::string bytes =
      pkt("# service=git-upload-pack\n") + "0000" +
      pkt(kA + " HEAD\0"s + kCaps + " symref=HEAD:refs/heads/main symref=x:y\n") +
      pkt(kA + " refs/heads/main\n") + pkt(kB + " refs/tags/v1\n") +
      pkt(kA + " refs/tags/v1^{}\n") + pkt("shallow " + kB + "\n") + "0000";
  const Advertisement ad = parse_advertisement(bytes);
  EXPECT_EQ(ad.head, ObjectId::from_hex(kA));
  // Only main and v1 count; HEAD and the peeled line are kept apart.
  ASSERT_EQ(ad.references.size(), 2u);
  EXPECT_EQ(ad.references[0].first, "refs/heads/main");
  EXPECT_EQ(ad.references[1].first, "refs/tags/v1");
  EXPECT_EQ(ad.find("refs/tags/v1"), ObjectId::from_hex(kB));
  EXPECT_EQ(ad.peeled.at("refs/tags/v1"), ObjectId::from_hex(kA));
  ASSERT_EQ(ad.shallows.size(), 1u);
  EXPECT_EQ(ad.shallows[0], ObjectId::from_hex(kB));

  // multi_ack and thin-pack are struck; the rest stays in order.
  std::vector<std::string> names;
  // Entries keep their first-seen order, and the two symref values share one entry.
  for (const auto& e : ad.capabilities.entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"side-band-64k", "ofs-delta", "agent", "symref"}));
  EXPECT_EQ(ad.capabilities.values("agent"), std::vector<std::string>{"git/2.39.5"});
  EXPECT_EQ(ad.capabilities.values("symref"),
            (std::vector<std::string>{"HEAD:refs/heads/main", "x:y"}));
}

// With a shallow line after it, the zero-id form is not reported as an empty repository.
TEST(Advertisement, ZeroIdFormWithShallowIsNotEmpty) {
  const Advertisement ad = parse_advertisement(pkt(kZero + " capabilities^{}\0ofs-delta\n"s) +
                                               pkt("shallow " + kA) + "0000");
  EXPECT_TRUE(ad.references.empty());
  // head is empty because the only ref is the zero-id placeholder.
  EXPECT_FALSE(ad.head);
  EXPECT_EQ(ad.shallows.size(), 1u);
  EXPECT_TRUE(ad.capabilities.supports("ofs-delta"));
}

class AdvertisementFromGit : public ::testing::Test {
 protected:
  testing::GitSandbox sandbox_;
};

// 300 branches are created in one update-ref --stdin call, so the advertisement spans several
// hundred pkt-lines.
TEST_F(AdvertisementFromGit, RepositoryWithBranchesAndTags) {
  sandbox_.git("init -q -b main repo");
  sandbox_.git("-C repo commit -q --allow-empty -m one");
  sandbox_.git("-C repo tag -a v1 -m tag");
  sandbox_.git("-C repo tag light");
  const std::string head = sandbox_.git("-C repo rev-parse HEAD").substr(0, 40);
  std::string updates;
  for (int i = 0; i < 300; ++i)
    updates += "create refs/heads/b" + std::to_string(i) + " " + head + "\n";
  sandbox_.write("updates", updates);
  sandbox_.git("-C repo update-ref --stdin < updates");
  const std::string tag = sandbox_.git("-C repo rev-parse v1").substr(0, 40);

  const std::string raw = sandbox_.advertise("repo");
  // The same bytes are parsed raw, as over pipes, and with the HTTP service header and its flush
  // in front.
  for (const std::string& bytes : {raw, pkt("# service=git-upload-pack\n") + "0000" + raw}) {
    const Advertisement ad = parse_advertisement(bytes);
    EXPECT_EQ(ad.head, ObjectId::from_hex(head));
    // HEAD is not counted; the light tag counts as a reference but has no peeled line.
    EXPECT_EQ(ad.references.size(), 303u);  // 300 + main + two tags
    EXPECT_EQ(ad.find("refs/heads/b299"), ObjectId::from_hex(head));
    EXPECT_EQ(ad.find("refs/tags/v1"), ObjectId::from_hex(tag));
    // Only the annotated tag v1 has a peeled value, and it points to the commit.
    EXPECT_EQ(ad.peeled.size(), 1u);
    EXPECT_EQ(ad.peeled.at("refs/tags/v1"), ObjectId::from_hex(head));
    EXPECT_EQ(ad.capabilities.values("symref"), std::vector<std::string>{"HEAD:refs/heads/main"});
    EXPECT_TRUE(ad.capabilities.supports("side-band-64k"));
    EXPECT_TRUE(ad.capabilities.supports("include-tag"));
    // These two are expected to be missing from the parsed set, just as multi_ack and thin-pack
    // are in the hand-built test.
    EXPECT_FALSE(ad.capabilities.supports("multi_ack_detailed"));
    EXPECT_FALSE(ad.capabilities.supports("thin-pack"));
  }
}

// An empty repository must give the "empty" error, not an empty result. A clone of depth 1
// advertises one shallow line, for full's HEAD.
TEST_F(AdvertisementFromGit, EmptyAndShallowRepositories) {
  sandbox_.git("init -q empty");
  EXPECT_EQ(error_of(sandbox_.advertise("empty")), "remote repository is empty");

  sandbox_.git("init -q -b main full");
  sandbox_.git("-C full commit -q --allow-empty -m one");
  sandbox_.git("-C full commit -q --allow-empty -m two");
  sandbox_.git("clone -q --depth 1 file://" + sandbox_.path("full") + " shallow");
  const Advertisement ad = parse_advertisement(sandbox_.advertise("shallow"));
  ASSERT_EQ(ad.shallows.size(), 1u);
  EXPECT_EQ(ad.shallows[0].hex(), sandbox_.git("-C full rev-parse HEAD").substr(0, 40));
}

// Each stream is an advertisement followed by the start of an answer ("0008NAK\n"). feed returns
// how many bytes it took, so the total must equal the advertisement's length exactly at every
// piece size. The cases cover a flush after the service header, which is not the end, a lone
// flush, and an ERR line, which also ends it.
TEST(AdvertisementCollector, FindsTheEndInAnyPieces) {
  const std::string service = pkt("# service=git-upload-pack\n") + "0000";
  const std::string body = pkt(kA + " HEAD\0ofs-delta\n"s) + pkt(kB + " refs/heads/x\n") + "0000";
  const std::string after = "0008NAK\n";
  for (const std::string& ad : {body, service + body, "0000"s, pkt("ERR no\n")}) {
    for (size_t piece : {1, 3, 1000}) {
      AdvertisementCollector collector;
      const std::string stream = ad + after;
      size_t used = 0;
      // Feeding stops as soon as the collector is complete, so the piece that finishes it is only
      // partly used.
      for (size_t at = 0; at < stream.size() && !collector.complete(); at += piece) {
        used += collector.feed(std::string_view(stream).substr(at, piece));
      }
      EXPECT_TRUE(collector.complete());
      EXPECT_EQ(used, ad.size());
      EXPECT_EQ(collector.bytes(), ad);
    }
  }
}

// "00" is too short to judge, so the collector waits. "<html>" cannot be a length, so it counts as
// complete, and parsing its bytes then reports the bad length.
TEST(AdvertisementCollector, StopsAtABadLength) {
  AdvertisementCollector collector;
  collector.feed("00");
  EXPECT_FALSE(collector.complete());
  collector.feed("<html>");
  EXPECT_TRUE(collector.complete());
  EXPECT_EQ(error_of(collector.bytes()), "invalid pkt-len found");
}

}  // namespace
}  // namespace gitclient
