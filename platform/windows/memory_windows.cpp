#include <windows.h>

#include "platform/memory.h"

namespace platform {

// Windows has no large-page hint for ordinary memory.
void advise_large_pages(void*, size_t) noexcept {}

void release_mapped_pages(const void* address, size_t size) noexcept {
  // Unlocked pages leave the working set; they are read from the file again when touched.
  VirtualUnlock(const_cast<void*>(address), size);
}

}  // namespace platform
