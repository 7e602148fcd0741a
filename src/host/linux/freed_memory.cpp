#include "freed_memory.h"

#include <cstdlib> // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

void keepFreedMemoryReturned()
{
#if defined(__GLIBC__)
    // Blocks this large or larger are mapped on their own and unmapped when
    // freed (the allocator's largest automatic threshold: blocks below it are
    // reused as they would be after its adjustments).
    constexpr int kMapOwnBlocksFrom = 32 * 1024 * 1024;
    // Free memory at the top of a heap beyond this goes back to the system.
    constexpr int kReturnFreeTopBeyond = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMapOwnBlocksFrom);
    mallopt(M_TRIM_THRESHOLD, kReturnFreeTopBeyond);
#endif
}

} // namespace host
