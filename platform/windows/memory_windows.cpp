#include <windows.h>
// windows.h first
#include "platform/memory.h"

namespace platform {

// Windows has no large-page hint for ordinary memory.
void advise_large_pages(void*, size_t) noexcept {}

// Unlocking pages that are not locked takes them out of the working set.
void release_mapped_pages(const void* address, size_t size) noexcept {
  VirtualUnlock(const_cast<void*>(address), size);
}

}  // namespace platform
