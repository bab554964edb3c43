// Writes a pack index in version 2: fan-out table, sorted ids, CRC-32 values,
// 31-bit offsets with a table of 64-bit ones for entries past 2 GiB, the
// pack's checksum and the index's own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gitclient/objects/object_id.h"

namespace gitclient {

struct PackIndexEntry {
  ObjectId id;
  uint64_t offset = 0;
  uint32_t crc = 0;
};

// The whole index file for these entries (taken in any order; sorted here).
std::string build_pack_index(const std::vector<PackIndexEntry>& entries,
                             const ObjectId& pack_checksum);

// The index from entries given through accessors by position; only an order
// of positions is sorted, the entries are not copied.
std::string build_pack_index_with(size_t count, const std::function<const ObjectId&(size_t)>& id,
                                  const std::function<uint64_t(size_t)>& offset,
                                  const std::function<uint32_t(size_t)>& crc,
                                  const ObjectId& pack_checksum);

// The same for any list of entries with `id`, `offset` and `crc` members.
template <class Entries>
std::string build_pack_index_of(const Entries& entries, const ObjectId& pack_checksum) {
  return build_pack_index_with(
      entries.size(), [&](size_t i) -> const ObjectId& { return entries[i].id; },
      [&](size_t i) -> uint64_t { return entries[i].offset; },
      [&](size_t i) -> uint32_t { return entries[i].crc; }, pack_checksum);
}

}  // namespace gitclient
