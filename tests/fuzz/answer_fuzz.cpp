// Feeds arbitrary bytes to the answer reader in pieces, in each side-band
// mode; the first byte picks the mode and the piece size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gitclient/error.h"
#include "gitclient/protocol/answer_reader.h"

namespace {

class CountingSink : public gitclient::ByteSink {
 public:
  void write(std::string_view bytes) override { total_ += bytes.size(); }
  size_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto mode = static_cast<gitclient::SideBand>(data[0] % 3);
  const size_t piece = 1 + (data[0] >> 2) * 37;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  CountingSink sink;
  gitclient::AnswerReader reader(mode, sink);
  try {
    for (size_t at = 0; at < body.size(); at += piece) reader.feed(body.substr(at, piece));
    reader.finish();
  } catch (const gitclient::Error&) {
  }
  if (sink.total_ > body.size()) __builtin_trap();
  return 0;
}
