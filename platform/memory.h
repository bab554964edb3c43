// Hints about memory to the operating system.
#pragma once

#include <cstddef>

namespace platform {

// Asks for large pages behind a big block that is about to be filled, so that
// filling it takes a few page faults instead of one per small page. Only
// whole pages inside the block are affected; failures are ignored. (POSIX:
// madvise MADV_HUGEPAGE; Windows has no such hint for ordinary memory, so
// its counterpart does nothing.)
void advise_large_pages(void* address, size_t size) noexcept;

// Tells the system that the pages of a read-only file mapping in this range
// are not needed for now: they leave the process's memory and are read again
// from the file when touched. Only whole pages inside the range are
// affected; failures are ignored. (POSIX: madvise MADV_DONTNEED; Windows:
// VirtualUnlock, which takes unlocked pages out of the working set.)
void release_mapped_pages(const void* address, size_t size) noexcept;

}  // namespace platform
