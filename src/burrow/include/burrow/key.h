#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

namespace burrow {

// A box key: an integer 0..4294967295 or a string of at most 255 UTF-8 bytes.
using Key = std::variant<std::uint32_t, std::string>;

inline constexpr std::size_t kMaxStringKeyBytes = 255;

// Makes an integer key; throws BurrowError outside 0..4294967295.
Key keyFromInt(std::int64_t value);

// Throws BurrowError for a string key the file format cannot hold: longer
// than 255 UTF-8 bytes, or not valid UTF-8.
void checkKey(const Key &key);

namespace detail {

// Two valid UTF-8 texts in UTF-16 code-unit order: byte order, except that
// U+E000..U+FFFF (lead bytes 0xEE, 0xEF) sort above the supplementary
// characters (lead bytes 0xF0..0xF4), whose UTF-16 form starts with a
// surrogate. Returns -1, 0 or 1.
inline int compareUtf16Order(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    // Eight bytes at a time, read most significant first, so that the words
    // compare in byte order and the first differing byte is found at once.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                i += static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            } else {
                i += static_cast<std::size_t>(std::countl_zero(x ^ y)) / 8;
            }
            break;
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    if (i == n) {
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    auto x = static_cast<std::uint8_t>(a[i]);
    auto y = static_cast<std::uint8_t>(b[i]);
    // The texts agree up to here, so both bytes start a character.
    if (x >= 0xEE && y >= 0xEE) {
        x = x <= 0xEF ? static_cast<std::uint8_t>(x + 0x10) : x;
        y = y <= 0xEF ? static_cast<std::uint8_t>(y + 0x10) : y;
    }
    return x < y ? -1 : 1;
}

} // namespace detail

// Integers first, in numeric order; then strings by UTF-16 code units, a
// proper prefix first. Returns -1, 0 or 1.
inline int defaultKeyComparator(const Key &a, const Key &b)
{
    const auto *ia = std::get_if<std::uint32_t>(&a);
    const auto *ib = std::get_if<std::uint32_t>(&b);
    if (ia != nullptr && ib != nullptr) {
        return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
    }
    if (ia != nullptr) {
        return -1;
    }
    if (ib != nullptr) {
        return 1;
    }
    return detail::compareUtf16Order(*std::get_if<std::string>(&a), *std::get_if<std::string>(&b));
}

struct KeyLess
{
    bool operator()(const Key &a, const Key &b) const { return defaultKeyComparator(a, b) < 0; }
};

// The key as text: the number, or the string itself.
std::string keyToString(const Key &key);

} // namespace burrow
