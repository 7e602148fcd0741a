#pragma once

#include <cstdint>
#include <string>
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

// Integers first, in numeric order; then strings by UTF-16 code units, a
// proper prefix first. Returns -1, 0 or 1.
int defaultKeyComparator(const Key &a, const Key &b);

struct KeyLess
{
    bool operator()(const Key &a, const Key &b) const { return defaultKeyComparator(a, b) < 0; }
};

// The key as text: the number, or the string itself.
std::string keyToString(const Key &key);

} // namespace burrow
