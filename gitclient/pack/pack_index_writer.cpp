#include "gitclient/pack/pack_index_writer.h"

#include <algorithm>

#include "platform/sha1.h"

namespace gitclient {
namespace {

void put32(std::string& out, uint32_t value) {
  char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                   static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, 4);
}

}  // namespace

std::string build_pack_index(std::vector<PackIndexEntry> entries, const ObjectId& pack_checksum) {
  std::sort(entries.begin(), entries.end(),
            [](const PackIndexEntry& a, const PackIndexEntry& b) { return a.id < b.id; });
  const size_t n = entries.size();
  std::string out;
  out.reserve(8 + 1024 + n * 28 + 40);
  out.append("\xfftOc", 4);
  put32(out, 2);
  uint32_t fanout[256] = {};
  for (const PackIndexEntry& e : entries) ++fanout[e.id.bytes()[0]];
  uint32_t running = 0;
  for (uint32_t count : fanout) {
    running += count;
    put32(out, running);
  }
  for (const PackIndexEntry& e : entries) out.append(e.id.raw());
  for (const PackIndexEntry& e : entries) put32(out, e.crc);
  std::vector<uint64_t> large;
  for (const PackIndexEntry& e : entries) {
    if (e.offset <= 0x7fffffff) {
      put32(out, static_cast<uint32_t>(e.offset));
    } else {
      put32(out, 0x80000000u | static_cast<uint32_t>(large.size()));
      large.push_back(e.offset);
    }
  }
  for (uint64_t offset : large) {
    put32(out, static_cast<uint32_t>(offset >> 32));
    put32(out, static_cast<uint32_t>(offset));
  }
  out.append(pack_checksum.raw());
  platform::Sha1Digest digest = platform::Sha1::of(out);
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return out;
}

}  // namespace gitclient
