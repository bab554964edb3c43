/*
 * Builds a version 2 index in memory. It sorts positions by id, then writes the header, cumulative
 * fan-out counts, and the ids, CRCs and offsets in that order. Next come the 64-bit offsets that
 * do not fit in 31 bits, then the pack checksum and a SHA-1 of all preceding bytes. Entries are
 * reached only through the accessors.
 */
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

std::string build_pack_index_with(size_t count, const std::function<const ObjectId&(size_t)>& id,
                                  const std::function<uint64_t(size_t)>& offset,
                                  const std::function<uint32_t(size_t)>& crc,
                                  const ObjectId& pack_checksum) {
  // Sorted by the ids' first eight bytes held inline; only ties look further.
  struct Key {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Key> keys(count);
  for (size_t i = 0; i < count; ++i) {
    uint64_t prefix = 0;
    // Packed big-endian, so comparing prefixes as integers orders ids as their first eight bytes
    // do.
    for (int b = 0; b < 8; ++b) prefix = prefix << 8 | id(i).bytes()[b];
    keys[i] = Key{prefix, static_cast<uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const ObjectId& x = id(a.index);
    const ObjectId& y = id(b.index);
    // Equal ids are ordered by offset, which keeps the output independent of how the sort treats
    // ties.
    return x != y ? x < y : offset(a.index) < offset(b.index);
  });
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = keys[i].index;
  // Frees the keys before the output grows.
  keys = std::vector<Key>();
  std::string out;
  out.reserve(8 + 1024 + count * 28 + 40);
  out.append("\xfftOc", 4);
  put32(out, 2);
  uint32_t fanout[256] = {};
  for (uint32_t i : order) ++fanout[id(i).bytes()[0]];
  uint32_t running = 0;
  // Each written entry is the number of ids whose first byte is at most its position.
  for (uint32_t n : fanout) {
    running += n;
    put32(out, running);
  }
  for (uint32_t i : order) out.append(id(i).raw());
  for (uint32_t i : order) put32(out, crc(i));
  std::vector<uint64_t> large;
  for (uint32_t i : order) {
    uint64_t at = offset(i);
    // Offsets up to 0x7fffffff fit in 31 bits; e.g. 0x80000000 is written as 0x80000000 | 0,
    // pointing at the first 8-byte entry.
    if (at <= 0x7fffffff) {
      put32(out, static_cast<uint32_t>(at));
    } else {
      put32(out, 0x80000000u | static_cast<uint32_t>(large.size()));
      large.push_back(at);
    }
  }
  for (uint64_t at : large) {
    put32(out, static_cast<uint32_t>(at >> 32));
    put32(out, static_cast<uint32_t>(at));
  }
  out.append(pack_checksum.raw());
  // The index's own checksum covers everything before it, the pack checksum included.
  platform::Sha1Digest digest = platform::Sha1::of(out);
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return out;
}

std::string build_pack_index(const std::vector<PackIndexEntry>& entries,
                             const ObjectId& pack_checksum) {
  return build_pack_index_of(entries, pack_checksum);
}

}  // namespace gitclient
