// Hand-made packs for tests: entries with exact headers, deltas and
// compressed bytes, so that each kind of damage can be placed precisely.
#pragma once

#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "platform/sha1.h"

namespace gitclient::testing {

struct RawEntry {
  int type = 3;                       // 1-4 whole objects, 6 offset delta, 7 reference delta
  std::string data;                   // inflated content (the delta for deltas)
  std::optional<uint64_t> declared;   // the size in the header; data.size() by default
  int ofs_base = -1;                  // offset delta: index of the base entry
  ObjectId ref_base;                  // reference delta: the base's id
  std::optional<std::string> packed;  // the compressed bytes, when not zlib's own
};

inline std::string deflate_bytes(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

inline std::string varint(uint64_t value) {
  std::string out;
  do {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    if (value) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value);
  return out;
}

// Delta pieces: the two sizes, a copy from the base, literal bytes.
inline std::string delta_sizes(uint64_t base, uint64_t result) {
  return varint(base) + varint(result);
}
inline std::string delta_copy(uint32_t offset, uint32_t length) {
  std::string out(1, '\x80');
  for (int i = 0; i < 4; ++i) {
    if ((offset >> (8 * i)) & 0xff) {
      out[0] = static_cast<char>(out[0] | (1 << i));
      out.push_back(static_cast<char>(offset >> (8 * i)));
    }
  }
  for (int i = 0; i < 3; ++i) {
    if ((length >> (8 * i)) & 0xff) {
      out[0] = static_cast<char>(out[0] | (0x10 << i));
      out.push_back(static_cast<char>(length >> (8 * i)));
    }
  }
  return out;
}
inline std::string delta_insert(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}

inline std::string be32_bytes(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A whole pack: header, entries, and the trailing SHA-1.
inline std::string build_pack(const std::vector<RawEntry>& entries, uint32_t version = 2) {
  std::string pack =
      "PACK" + be32_bytes(version) + be32_bytes(static_cast<uint32_t>(entries.size()));
  std::vector<uint64_t> offsets;
  for (const RawEntry& e : entries) {
    offsets.push_back(pack.size());
    uint64_t size = e.declared.value_or(e.data.size());
    uint8_t first = static_cast<uint8_t>((e.type & 7) << 4 | (size & 0x0f));
    size >>= 4;
    if (size) first |= 0x80;
    pack.push_back(static_cast<char>(first));
    while (size) {
      uint8_t byte = size & 0x7f;
      size >>= 7;
      if (size) byte |= 0x80;
      pack.push_back(static_cast<char>(byte));
    }
    if (e.type == 6) {
      uint64_t distance = offsets.back() - offsets[e.ofs_base];
      std::string encoded(1, static_cast<char>(distance & 0x7f));
      while (distance >>= 7) {
        --distance;
        encoded.insert(encoded.begin(), static_cast<char>(0x80 | (distance & 0x7f)));
      }
      pack += encoded;
    } else if (e.type == 7) {
      pack += e.ref_base.raw();
    }
    pack += e.packed ? *e.packed : deflate_bytes(e.data);
  }
  platform::Sha1Digest digest = platform::Sha1::of(pack);
  pack.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return pack;
}

}  // namespace gitclient::testing

namespace gitclient::testing {

inline RawEntry whole_entry(std::string data, int type = 3) {
  RawEntry entry;
  entry.type = type;
  entry.data = std::move(data);
  return entry;
}
inline RawEntry ofs_delta(std::string delta, int base) {
  RawEntry entry = whole_entry(std::move(delta), 6);
  entry.ofs_base = base;
  return entry;
}
inline RawEntry ref_delta(std::string delta, const ObjectId& base) {
  RawEntry entry = whole_entry(std::move(delta), 7);
  entry.ref_base = base;
  return entry;
}

}  // namespace gitclient::testing
