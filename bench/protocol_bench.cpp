// Throughput of the protocol layer: the advertisement parser on a captured
// advertisement (argv[1]; argv[2], when given, is git's time in ms to write it) and the answer
// reader on a synthetic side-band-64k stream cut into 16 KiB pieces, as libcurl hands them over.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gitclient/protocol/advertisement.h"
#include "gitclient/protocol/answer_reader.h"
#include "gitclient/protocol/remote_refs.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class CountingSink : public gitclient::ByteSink {
 public:
  void write(std::string_view bytes) override { total_ += bytes.size(); }
  size_t total_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string ad_bytes = buffer.str();

  constexpr int kRounds = 5;
  auto start = std::chrono::steady_clock::now();
  size_t refs = 0;
  for (int i = 0; i < kRounds; ++i) {
    const auto ad = gitclient::parse_advertisement(ad_bytes);
    const auto remote = gitclient::RemoteRefs::from_advertisement(ad);
    refs = remote.all().size();
  }
  const double parse = seconds_since(start) / kRounds;
  std::printf("advertisement: %zu refs, %.1f KiB, parsed in %.2f ms (%.1f MiB/s)\n", refs,
              ad_bytes.size() / 1024.0, parse * 1e3, ad_bytes.size() / parse / (1 << 20));
  if (argc > 2) {
    const double git_ms = std::atof(argv[2]);
    std::printf("ratio refresh parse / git upload-pack write: %.2f\n", parse * 1e3 / git_ms);
  }

  std::string answer = "0008NAK\n";
  const std::string line = "fff4\x01" + std::string(65519, 'p');
  for (int i = 0; i < 4096; ++i) answer += line;  // 256 MiB of pack data
  answer += "0000";
  start = std::chrono::steady_clock::now();
  CountingSink sink;
  gitclient::AnswerReader reader(gitclient::SideBand::kSideBand64k, sink);
  for (size_t at = 0; at < answer.size(); at += 16384) {
    reader.feed(std::string_view(answer).substr(at, 16384));
  }
  reader.finish();
  const double demux = seconds_since(start);
  std::printf("answer: %.0f MiB of side-band-64k pack data in %.0f ms (%.0f MiB/s)\n",
              sink.total_ / double(1 << 20), demux * 1e3, sink.total_ / demux / (1 << 20));
  return 0;
}
