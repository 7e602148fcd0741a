// Buffers of many megabytes that are filled once and freed again, such as a
// large ledger's text and its sealed copy during a save.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

// Asks the system to back the untouched buffer at data with huge pages where
// it offers them (Linux: transparent huge pages on request): filling it then
// costs a page fault per 2 MiB instead of one per 4 KiB, which on a large
// ledger is most of the time a save spends outside its writes. Call it before
// the buffer is written; it only advises, and does nothing for a buffer under
// a few megabytes or on other systems.
inline void adviseLargeBuffer(void *data, std::size_t size) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    if (data == nullptr || size < 2 * huge) {
        return;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (at + size) & ~(huge - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

} // namespace platform
