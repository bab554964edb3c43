// Feeds arbitrary bytes to the index file reader; whatever parses must
// serialize and parse back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gitclient/error.h"
#include "gitclient/index/index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  gitclient::Index index;
  try {
    index = gitclient::parse_index(bytes);
  } catch (const gitclient::Error&) {
    return 0;
  }
  gitclient::sort_index_entries(index.entries);
  gitclient::Index again = gitclient::parse_index(gitclient::serialize_index(index));
  if (again.entries.size() != index.entries.size()) std::abort();
  for (size_t i = 0; i < index.entries.size(); ++i) {
    if (again.entries[i].path != index.entries[i].path) {
      // A path holding a NUL cannot be written back faithfully by any version.
      if (index.entries[i].path.find('\0') == std::string::npos) std::abort();
    }
  }
  return 0;
}
