// Feeds arbitrary bytes to the readers of reference files: "packed-refs"
// content and loose reference content, and checks what they accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gitclient/error.h"
#include "gitclient/refs/loose_ref.h"
#include "gitclient/refs/packed_refs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    gitclient::PackedRefs refs = gitclient::PackedRefs::parse(input);
    for (size_t i = 1; i < refs.entries().size(); ++i) {
      // Accepted entries must be strictly ascending by name, which also rules out duplicates.
      if (!(refs.entries()[i - 1].first < refs.entries()[i].first)) std::abort();
    }
    for (const auto& [name, id] : refs.entries()) {
      // Every accepted name must find its own id.
      if (refs.find(name) != id) std::abort();
    }
  } catch (const gitclient::Error&) {
  }
  // The same bytes are read as loose reference content.
  std::optional<gitclient::Reference> ref = gitclient::parse_loose_reference("refs/x", input);
  // Symbolic references are skipped; a direct id written back by loose_reference_line must parse
  // again to the same id.
  if (ref && !ref->symbolic) {
    std::optional<gitclient::Reference> again =
        gitclient::parse_loose_reference("refs/x", gitclient::loose_reference_line(ref->id));
    if (!again || again->id != ref->id) std::abort();
  }
  return 0;
}
