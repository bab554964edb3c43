/*
 * Tests AnswerReader, which reads upload-pack's answer to a pack request: ACK and NAK lines first,
 * then the pack, either in side-band packets or as raw bytes, with the pack written to a ByteSink.
 * read_answer feeds a body in pieces of a given size, calls finish, and records what reached the
 * sink, whether a pack came, and any error text. Hand-built bodies fix the exact error for each
 * failure. AnswerFromGit builds real requests with build_pack_request, runs git upload-pack on
 * them, and checks the packs it returns with git index-pack and verify-pack.
 */
#include "gitclient/protocol/answer_reader.h"

#include <gtest/gtest.h>

#include "gitclient/protocol/advertisement.h"
#include "gitclient/protocol/agent.h"
#include "support/git_fixture.h"

namespace gitclient {
namespace {

using namespace std::string_literals;

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// A sink that keeps every byte written to it, so a test can compare the pack.
class Collect : public ByteSink {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  std::string bytes_;
};

std::string pkt(const std::string& payload) {
  std::string out;
  append_pkt_line(out, payload);
  return out;
}

struct Outcome {
  std::string pack;   // what reached the sink
  std::string error;  // empty when none
  bool had_pack = false;
};

// finish returns whether a pack was received. Pack bytes written before a failure stay in
// out.pack, so a test can see how far the data went.
Outcome read_answer(std::string_view body, SideBand side_band, size_t piece) {
  Outcome out;
  Collect sink;
  AnswerReader reader(side_band, sink);
  try {
    for (size_t at = 0; at < body.size(); at += piece) reader.feed(body.substr(at, piece));
    out.had_pack = reader.finish();
  } catch (const Error& e) {
    out.error = e.text();
  }
  out.pack = sink.bytes_;
  return out;
}

// An empty body is no error and simply carries no pack.
TEST(AnswerReader, EmptyBodyBringsNoPack) {
  const Outcome out = read_answer("", SideBand::kSideBand64k, 1);
  EXPECT_EQ(out.error, "");
  EXPECT_FALSE(out.had_pack);
}

// The "error decoding" prefix marks failures while reading the acknowledgements; side-band errors
// and failures during pack data carry none. Channel 1 bytes reach the sink, channel 2 progress is
// dropped, channel 3 becomes "unexpected error", and any other channel is refused. Bytes after the
// closing flush ("ignored") are not read. Plain side-band takes at most 1000 payload bytes, the
// channel byte plus 999 of data, so 1000 of data fails. With side-band-64k, "fff4" is 65524 - 4 =
// 65520 payload, or 65519 of data. Without a side band, bytes after the NAK go to the sink as they
// are.
TEST(AnswerReader, DemultiplexesAndReportsEveryFailure) {
  const std::string nak = "0008NAK\n";
  const std::string ack = pkt("ACK " + kHash + "\n");
  const std::string decoding = "error decoding upload-pack response: ";
  const struct {
    std::string body;
    SideBand side_band;
    std::string pack;
    std::string error;
  } cases[] = {
      // Acknowledgements.
      {nak + pkt("\x01PACK") + pkt("\x02progress\n") + pkt("\x01rest") + "0000" + "ignored",
       SideBand::kSideBand64k, "PACKrest", ""},
      {ack + ack + pkt("\x01PACK") + "0000", SideBand::kSideBand, "PACK", ""},
      {"0000", SideBand::kSideBand64k, "", decoding + "unexpected flush"},
      {nak + "0000", SideBand::kSideBand64k, "", decoding + "unexpected flush"},
      {pkt("HELLO\n"), SideBand::kSideBand64k, "", decoding + "unexpected content \"HELLO\\n\""},
      {pkt("\x01PACK"), SideBand::kSideBand64k, "", decoding + "unexpected content \"\\x01PACK\""},
      {pkt("ACK 0123\n"), SideBand::kSideBand64k, "", decoding + "malformed ACK \"ACK 0123\\n\""},
      {pkt("ERR  not our ref \n"), SideBand::kSideBand64k, "", decoding + "not our ref"},
      {"00", SideBand::kSideBand64k, "", decoding + "invalid pkt-len found"},
      {"0003", SideBand::kSideBand64k, "", decoding + "invalid pkt-len found"},
      {"0008NA", SideBand::kSideBand64k, "", decoding + "unexpected EOF"},
      // Side band.
      {nak + pkt("\x03"
                 "fatal: out of memory\n"),
       SideBand::kSideBand64k, "", "unexpected error: fatal: out of memory\n"},
      {nak + pkt("\x05oops"), SideBand::kSideBand64k, "", "unknown channel ^Eoops"},
      // A server's text keeps every byte; control characters show in caret notation.
      {nak + pkt("\x03quota\0 exceeded\x1b[2J\r\tnow\n"s), SideBand::kSideBand64k, "",
       "unexpected error: quota^@ exceeded^[[2J^M\tnow\n"},
      {nak + pkt("ERR \x1b]0;owned\x07 x"), SideBand::kSideBand64k, "", "^[]0;owned^G x"},
      {nak + pkt("ERR upload-pack died \n"), SideBand::kSideBand64k, "", "upload-pack died"},
      {nak + pkt("\x01" + std::string(999, 'x')) + "0000", SideBand::kSideBand,
       std::string(999, 'x'), ""},
      {nak + pkt("\x01" + std::string(1000, 'x')), SideBand::kSideBand, "",
       "max. packed size exceeded"},
      {nak + "fff4\x01" + std::string(65519, 'x') + "0000", SideBand::kSideBand64k,
       std::string(65519, 'x'), ""},
      {nak + "0010\x01PA", SideBand::kSideBand64k, "", "unexpected EOF"},
      {nak + "0009\x01PACK" + "zzzz", SideBand::kSideBand64k, "PACK", "invalid pkt-len found"},
      {nak + "0011\x01PACKPACKPACK" + "0", SideBand::kSideBand64k, "PACKPACKPACK",
       "invalid pkt-len found"},
      // No side band: raw pack after the acknowledgements.
      {nak + "PACK\0\0\0\x02"s, SideBand::kNone, "PACK\0\0\0\x02"s, ""},
      {ack + ack + "PACKxyz", SideBand::kNone, "PACKxyz", ""},
      {nak + "PA", SideBand::kNone, "PA", ""},
      {nak + "00", SideBand::kNone, "", decoding + "invalid pkt-len found"},
      {nak + "0000", SideBand::kNone, "", decoding + "unexpected flush"},
      {nak + pkt("ERR gone"), SideBand::kNone, "", decoding + "gone"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {1, 3, 100000}) {
      const Outcome out = read_answer(c.body, c.side_band, piece);
      EXPECT_EQ(out.error, c.error) << ::testing::PrintToString(c.body) << " / " << piece;
      EXPECT_EQ(out.pack, c.pack) << ::testing::PrintToString(c.body) << " / " << piece;
      // A pack is reported exactly when no error was raised.
      EXPECT_EQ(out.had_pack, c.error.empty()) << ::testing::PrintToString(c.body);
    }
  }
}

// read_failure wraps a transport error. Before any pack data it carries the decoding prefix; once
// pack data has begun ("\x01P") it does not. Each ACK keeps its id and status word, and a NAK is
// kept with ack set to false.
TEST(AnswerReader, KeepsTheAcknowledgements) {
  Collect sink;
  AnswerReader reader(SideBand::kSideBand64k, sink);
  EXPECT_EQ(reader.read_failure("connection reset").what(),
            "error decoding upload-pack response: connection reset"s);
  reader.feed(pkt("ACK " + kHash + " ready\n") + "0008NAK\n" + pkt("\x01P"));
  EXPECT_EQ(reader.read_failure("connection reset").what(), "connection reset"s);
  ASSERT_EQ(reader.acknowledgements().size(), 2u);
  EXPECT_TRUE(reader.acknowledgements()[0].ack);
  EXPECT_EQ(reader.acknowledgements()[0].id.hex(), kHash);
  EXPECT_EQ(reader.acknowledgements()[0].status, "ready");
  EXPECT_FALSE(reader.acknowledgements()[1].ack);
}

// A repository with history, and packs fetched from it with requests we build.
class AnswerFromGit : public ::testing::Test {
 protected:
  // Five commits, each adding one file of 3000*(i+1) bytes of a single letter, so every commit
  // brings a new commit, tree and blob. v1 is an annotated tag on HEAD~1, and base_ is HEAD~3.
  void SetUp() override {
    sandbox_.git("init -q -b main repo");
    for (int i = 0; i < 5; ++i) {
      sandbox_.write("repo/file" + std::to_string(i), std::string(3000 * (i + 1), 'a' + i));
      sandbox_.git("-C repo add -A");
      sandbox_.git("-C repo commit -q -m c" + std::to_string(i));
    }
    sandbox_.git("-C repo tag -a v1 -m tag HEAD~1");
    head_ = *ObjectId::from_hex(sandbox_.git("-C repo rev-parse HEAD").substr(0, 40));
    base_ = *ObjectId::from_hex(sandbox_.git("-C repo rev-parse HEAD~3").substr(0, 40));
    advertisement_ = parse_advertisement(sandbox_.advertise("repo"));
  }

  // Checks that `pack` is a valid pack holding `objects` objects.
  void expect_pack(const std::string& pack, int objects) {
    sandbox_.git("init -q --bare check" + std::to_string(++checks_));
    const std::string dir = "check" + std::to_string(checks_);
    sandbox_.write(dir + "/in.pack", pack);
    sandbox_.git("-C " + dir + " index-pack -o in.idx in.pack");
    EXPECT_NE(sandbox_.git("-C " + dir + " verify-pack -v in.idx").find("in.pack: ok"),
              std::string::npos);
    const std::string index = sandbox_.git("-C " + dir + " show-index < " + dir + "/in.idx");
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), objects) << index;
  }

  testing::GitSandbox sandbox_;
  Advertisement advertisement_;
  ObjectId head_;
  ObjectId base_;
  int checks_ = 0;
};

TEST_F(AnswerFromGit, StreamsThePackInEverySideBandMode) {
  const struct {
    std::string_view capabilities;
    SideBand side_band;
  } modes[] = {
      {"side-band-64k side-band ofs-delta no-progress", SideBand::kSideBand64k},
      {"side-band ofs-delta", SideBand::kSideBand},
      {"ofs-delta", SideBand::kNone},
  };
  // Each request wants head_ and has base_, and asks for no tags. That leaves the three commits
  // after base_, each with its tree and blob: 3 * 3 = 9 objects, without the tag on HEAD~1.
  for (const auto& mode : modes) {
    // Three new commits, their trees and blobs: nine objects.
    const PackRequest request = build_pack_request(
        {{head_}, {base_}, false, false}, Capabilities::parse(mode.capabilities), agent_text());
    // The side band of the request follows the capabilities: 64k when offered, then plain
    // side-band, else none.
    EXPECT_EQ(request.side_band, mode.side_band);
    const std::string answer = sandbox_.upload_pack("repo", request.body);
    for (size_t piece : {1, 4093, 1 << 20}) {
      const Outcome out = read_answer(answer, request.side_band, piece);
      ASSERT_EQ(out.error, "") << mode.capabilities;
      EXPECT_TRUE(out.had_pack);
      EXPECT_TRUE(out.pack.starts_with("PACK")) << mode.capabilities;
      // The full pack check runs only once per mode, on the one-byte feed.
      if (piece == 1) expect_pack(out.pack, 9);
    }
  }
}

// head_ is wanted twice, which must collapse to one want. There are no haves, tags are included,
// and the request is in pipe form.
TEST_F(AnswerFromGit, ClonesWithTagsOverPipes) {
  // Over pipes the answer follows the advertisement, and the request ends its
  // haves with a flush-pkt.
  PackRequestOptions options{{head_, head_}, {}, true, true};
  const PackRequest request =
      build_pack_request(options, advertisement_.capabilities, agent_text());
  const std::string output = sandbox_.upload_pack("repo", request.body, /*stateless=*/false);

  AdvertisementCollector collector;
  // Over pipes the output begins with the advertisement; the collector's count tells where the
  // answer starts.
  const size_t used = collector.feed(output);
  ASSERT_TRUE(collector.complete());
  EXPECT_EQ(parse_advertisement(collector.bytes()).head, head_);

  const Outcome out = read_answer(std::string_view(output).substr(used), request.side_band, 512);
  ASSERT_EQ(out.error, "");
  // 5 commits * 3 objects (commit, tree, blob) = 15, plus the annotated tag = 16.
  expect_pack(out.pack, 5 * 3 + 1);  // five commits, trees, blobs and the tag
}

}  // namespace
}  // namespace gitclient
