// The header in front of each object in a pack: its kind, its inflated size
// and, for deltas, where the base is (a distance back in the same pack, or an
// object id).
#pragma once

#include <cstdint>
#include <string_view>

#include "gitclient/objects/object_id.h"

namespace gitclient {

enum class PackObjectType : uint8_t {
  kCommit = 1,
  kTree = 2,
  kBlob = 3,
  kTag = 4,
  kOfsDelta = 6,
  kRefDelta = 7,
};

inline bool is_delta(PackObjectType type) {
  return type == PackObjectType::kOfsDelta || type == PackObjectType::kRefDelta;
}

struct PackEntryHeader {
  PackObjectType type = PackObjectType::kBlob;
  uint64_t size = 0;           // inflated size of the data that follows
  uint64_t base_distance = 0;  // offset delta: how far back its base starts
  ObjectId base_id;            // reference delta: its base
  size_t length = 0;           // bytes the header takes
};

// The longest header: 10 bytes of type and size, then 20 bytes of base id.
inline constexpr size_t kMaxPackEntryHeader = 32;

// Parses the header at the front of `data`. Returns false when `data` ends
// before the header does. Throws Error("invalid git object") for an unknown
// kind, "variable-length integer overflow" for a size or distance over 64 bits.
bool parse_pack_entry_header(std::string_view data, PackEntryHeader& header);

}  // namespace gitclient
