/*
 * Decodes an entry header byte by byte. It returns false whenever the bytes run out, so a caller
 * can supply more and retry, and it throws on content that no further input could fix.
 */
#include "gitclient/pack/pack_entry_header.h"

#include "gitclient/error.h"
#include "gitclient/objects/object_header.h"
#include "gitclient/pack/pack_format.h"

namespace gitclient {

bool parse_pack_entry_header(std::string_view data, PackEntryHeader& header) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const size_t n = data.size();
  size_t pos = 0;
  if (pos == n) return false;
  uint8_t byte = p[pos++];
  // In the first byte, bit 7 means more bytes follow, bits 4-6 hold the kind and bits 0-3 the
  // lowest size bits; each later byte adds 7 bits, starting at shift 4.
  unsigned kind = (byte >> 4) & 7;
  if (kind == 0 || kind == 5) throw Error(kInvalidObject);
  header.type = static_cast<PackObjectType>(kind);
  uint64_t size = byte & 0x0f;
  unsigned shift = 4;
  while (byte & 0x80) {
    if (pos == n) return false;
    byte = p[pos++];
    uint64_t bits = byte & 0x7f;
    if (shift >= 64 || (shift > 57 && (bits >> (64 - shift)) != 0)) {
      throw Error(kVarintOverflow);
    }
    size |= bits << shift;
    shift += 7;
  }
  header.size = size;

  if (header.type == PackObjectType::kOfsDelta) {
    if (pos == n) return false;
    byte = p[pos++];
    uint64_t distance = byte & 0x7f;
    while (byte & 0x80) {
      if (pos == n) return false;
      byte = p[pos++];
      if (distance >= (uint64_t{1} << 56)) throw Error(kVarintOverflow);
      // Each continuation adds one before shifting. For example, 0x81 0x00 gives (1 + 1) << 7 | 0
      // = 256.
      distance = ((distance + 1) << 7) | (byte & 0x7f);
    }
    header.base_distance = distance;
  } else if (header.type == PackObjectType::kRefDelta) {
    if (n - pos < ObjectId::kSize) return false;
    header.base_id = ObjectId::from_raw(data.substr(pos, ObjectId::kSize));
    pos += ObjectId::kSize;
  }
  header.length = pos;
  return true;
}

}  // namespace gitclient
