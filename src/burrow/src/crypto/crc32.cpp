#include "crypto/crc32.h"

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace burrow::crc32 {

std::uint32_t compute(std::span<const std::uint8_t> bytes, std::uint32_t crc)
{
    // zlib's checksum is this one; it takes at most a uInt of bytes per call.
    constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();
    uLong c = crc;
    const std::uint8_t *p = bytes.data();
    std::size_t n = bytes.size();
    do {
        const std::size_t chunk = std::min(n, kMaxChunk);
        c = ::crc32(c, p, static_cast<uInt>(chunk));
        p += chunk;
        n -= chunk;
    } while (n > 0);
    return static_cast<std::uint32_t>(c);
}

} // namespace burrow::crc32
