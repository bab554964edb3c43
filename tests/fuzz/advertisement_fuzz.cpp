// Feeds arbitrary bytes to the advertisement parser, whole and through the
// collector in pieces, and resolves HEAD of what parses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gitclient/error.h"
#include "gitclient/protocol/advertisement.h"
#include "gitclient/protocol/remote_refs.h"

// Only gitclient::Error is caught, so any other exception or crash counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const gitclient::Advertisement ad = gitclient::parse_advertisement(bytes);
    const auto refs = gitclient::RemoteRefs::from_advertisement(ad);
    for (const auto& ref : refs.all()) {
      try {
        // Each name is resolved in its own try, so one failing reference does not stop the rest.
        refs.resolve(ref.name);
      } catch (const gitclient::Error&) {
      }
    }
  } catch (const gitclient::Error&) {
  }

  gitclient::AdvertisementCollector collector;
  // The piece size runs from 1 to 64: a first byte of 130 gives 130 % 64 + 1 = 3.
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
  size_t used = 0;
  // Feeding stops once the collector reports completion; used counts only the bytes feed accepted.
  for (size_t at = 0; at < size && !collector.complete(); at += piece) {
    used += collector.feed(bytes.substr(at, piece));
  }
  // The collector must hold exactly the consumed prefix.
  if (collector.bytes() != bytes.substr(0, used)) __builtin_trap();
  return 0;
}
