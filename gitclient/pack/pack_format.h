// What every reader of a pack shares, the receiver's scanner and resolver as
// much as the reader of a stored pack: the limit on delta chains and the
// failure texts for a pack that breaks the format.
#pragma once

#include <cstdint>

namespace gitclient {

// The most deltas stacked on one base object.
inline constexpr uint32_t kMaxDeltaChainDepth = 4095;

inline constexpr char kPackSignature[] = "malformed pack file signature";
// Followed by the version number found.
inline constexpr char kPackVersion[] = "unsupported packfile version: ";
inline constexpr char kPackEnd[] = "malformed PACK file: unexpected EOF";
inline constexpr char kChainTooDeep[] = "malformed PACK file: delta chain depth exceeds 4095";
// A reference delta whose base is neither in the pack nor in the object store.
inline constexpr char kBaseNotFound[] = "reference delta not found";
// A size or offset in a pack entry or a delta that needs more than 64 bits.
inline constexpr char kVarintOverflow[] = "variable-length integer overflow";

}  // namespace gitclient
