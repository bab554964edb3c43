/*
 * Gives the kernel memory hints for only the whole pages inside a byte range: the start is rounded
 * up and the end rounded down to the page size. For example, with 4096-byte pages, address 5000
 * and size 10000 give the single page from 8192 to 12288.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/memory.h"

namespace platform {

void advise_large_pages(void* address, size_t size) noexcept {
#ifdef MADV_HUGEPAGE
  auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Where MADV_HUGEPAGE is not defined, the hint is skipped and the arguments are ignored.
  auto start = (reinterpret_cast<uintptr_t>(address) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<uintptr_t>(address) + size) & ~(page - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)address;
  (void)size;
#endif
}

void release_mapped_pages(const void* address, size_t size) noexcept {
  auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto start = (reinterpret_cast<uintptr_t>(address) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<uintptr_t>(address) + size) & ~(page - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

}  // namespace platform
