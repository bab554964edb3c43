#include "platform/memory.h"

namespace platform {

// Windows has no large-page hint for ordinary memory.
void advise_large_pages(void*, size_t) noexcept {}

}  // namespace platform
