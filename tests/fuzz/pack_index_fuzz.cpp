// Feeds arbitrary bytes to the pack index reader as an index that opened
// without the whole-file check: every lookup must stay inside the bytes and
// fail, if at all, with the reader's error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gitclient/error.h"
#include "gitclient/pack/pack_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    gitclient::PackIndex index = gitclient::PackIndex::parse(bytes);
    for (uint32_t i = 0; i < index.count(); ++i) {
      try {
        index.find(index.id_at(i));
        index.offset_at(i);
      } catch (const gitclient::Error&) {
      }
    }
    gitclient::ObjectId missing;
    index.find(missing);
    index.verify(uint64_t{1} << 40);
  } catch (const gitclient::Error&) {
  }
  return 0;
}
