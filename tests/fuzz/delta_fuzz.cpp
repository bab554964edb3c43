// Applies arbitrary deltas to arbitrary bases: the first byte splits the
// input into a base and a delta.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gitclient/error.h"
#include "gitclient/pack/delta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t split = std::min<size_t>(rest.size(), data[0]);
  std::string_view base = rest.substr(0, split);
  std::string_view delta = rest.substr(split);
  std::string out;
  try {
    gitclient::apply_delta(base, delta, out);
    gitclient::DeltaSizes sizes = gitclient::read_delta_sizes(delta);
    if (sizes.base_size != base.size() || sizes.result_size != out.size()) abort();
  } catch (const gitclient::Error&) {
  }
  return 0;
}
