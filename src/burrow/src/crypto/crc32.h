#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace burrow::crc32 {

// CRC-32 with the reflected polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF (the checksum of "123456789" is 0xCBF43926), computed by
// zlib. Pass a previous result as `crc` to continue it.
std::uint32_t compute(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

} // namespace burrow::crc32
