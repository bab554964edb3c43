/*
 * Decodes and applies Git deltas. read_size reads the base-128 sizes that open a delta, and
 * apply_delta checks them against the base and the command bytes before running the copy and
 * insert commands into `out`.
 */
#include "gitclient/pack/delta.h"

#include <algorithm>
#include <cstring>

#include "gitclient/error.h"
#include "gitclient/pack/pack_format.h"

namespace gitclient {
namespace {

// Each byte gives 7 bits, lowest group first, and a set high bit means another byte follows; `pos`
// ends just past the last byte. For example, 0x91 0x02 gives 0x11 | 2 << 7 = 273 and moves `pos`
// by 2.
uint64_t read_size(std::string_view delta, size_t& pos) {
  uint64_t value = 0;
  unsigned shift = 0;
  for (;;) {
    if (pos >= delta.size()) throw Error(kInvalidDelta);
    uint8_t byte = static_cast<uint8_t>(delta[pos++]);
    uint64_t bits = byte & 0x7f;
    // Shifts run 0, 7, ..., 56, 63. At 63 only the lowest bit still fits, and any byte after that
    // fails.
    if (shift >= 64 || (shift > 57 && (bits >> (64 - shift)) != 0)) {
      throw Error(kVarintOverflow);
    }
    value |= bits << shift;
    shift += 7;
    if ((byte & 0x80) == 0) return value;
  }
}

}  // namespace

DeltaSizes read_delta_sizes(std::string_view delta) {
  DeltaSizes sizes;
  size_t pos = 0;
  sizes.base_size = read_size(delta, pos);
  sizes.result_size = read_size(delta, pos);
  sizes.header_size = pos;
  return sizes;
}

void apply_delta(std::string_view base, std::string_view delta, std::string& out) {
  DeltaSizes sizes = read_delta_sizes(delta);
  if (sizes.base_size != base.size()) throw Error(kInvalidDelta);
  // Each command byte yields at most one copy (no longer than the base) or
  // 127 literal bytes; a larger claim is a lie, found before any allocation.
  const uint64_t commands = delta.size() - sizes.header_size;
  const uint64_t most_per_command = std::max<uint64_t>(base.size(), 0x7f);
  // For example, a 10-byte base allows 127 bytes per command, so three command bytes may claim up
  // to 507 result bytes, since 507 / 127 is 3.
  if (sizes.result_size / most_per_command > commands) throw Error(kInvalidDelta);
  const size_t result_size = static_cast<size_t>(sizes.result_size);
  out.clear();
  // The reservation is capped at 256 MiB; append grows past it when a result needs more.
  out.reserve(std::min<size_t>(result_size, size_t{256} << 20));

  const uint8_t* p = reinterpret_cast<const uint8_t*>(delta.data()) + sizes.header_size;
  const uint8_t* end = reinterpret_cast<const uint8_t*>(delta.data()) + delta.size();
  while (p < end) {
    uint8_t command = *p++;
    // Bits 0-3 choose which offset bytes follow and bits 4-6 which length bytes, each
    // little-endian. For example, 0x91 reads one offset byte and then one length byte.
    if (command & 0x80) {
      uint64_t offset = 0;
      uint64_t length = 0;
      for (unsigned i = 0; i < 4; ++i) {
        if (command & (1u << i)) {
          if (p == end) throw Error(kInvalidDelta);
          offset |= static_cast<uint64_t>(*p++) << (8 * i);
        }
      }
      for (unsigned i = 0; i < 3; ++i) {
        if (command & (0x10u << i)) {
          if (p == end) throw Error(kInvalidDelta);
          length |= static_cast<uint64_t>(*p++) << (8 * i);
        }
      }
      if (length == 0) length = 0x10000;
      // No subtraction here can wrap: offset is bounded first, and out.size() never passes
      // result_size because every append is checked.
      if (offset > base.size() || length > base.size() - offset ||
          length > result_size - out.size()) {
        throw Error(kInvalidDelta);
      }
      out.append(base.data() + offset, static_cast<size_t>(length));
    } else if (command != 0) {
      if (command > static_cast<size_t>(end - p) || command > result_size - out.size()) {
        throw Error(kInvalidDelta);
      }
      out.append(reinterpret_cast<const char*>(p), command);
      p += command;
    } else {
      throw Error("wrong delta command");
    }
  }
  if (out.size() != result_size) throw Error(kInvalidDelta);
}

}  // namespace gitclient
