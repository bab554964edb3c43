// Writes a pack index in version 2: fan-out table, sorted ids, CRC-32 values,
// 31-bit offsets with a table of 64-bit ones for entries past 2 GiB, the
// pack's checksum and the index's own.
#pragma once

#include <cstdint>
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
std::string build_pack_index(std::vector<PackIndexEntry> entries, const ObjectId& pack_checksum);

}  // namespace gitclient
