// Git's delta encoding: a delta names the size of its base and of its result,
// then copies byte ranges of the base and inserts literal bytes.
//
// Failures: "variable-length integer overflow" (a size over 64 bits),
// "wrong delta command" (the reserved command byte 0), "invalid delta"
// (a cut delta, a base of another size, a copy outside the base, a result of
// another size).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gitclient {

inline constexpr char kInvalidDelta[] = "invalid delta";

struct DeltaSizes {
  uint64_t base_size = 0;
  uint64_t result_size = 0;
  size_t header_size = 0;  // bytes that the two sizes take
};

DeltaSizes read_delta_sizes(std::string_view delta);

// Replaces `out` with the result of applying `delta` to `base`.
void apply_delta(std::string_view base, std::string_view delta, std::string& out);

}  // namespace gitclient
