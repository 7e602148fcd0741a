/*
 * Makes, checks and prints box keys, each held as an unsigned 32-bit integer or a string.
 */
#include "burrow/key.h"

#include "binary/utf8.h"
#include "burrow/burrow_error.h"

namespace burrow {

Key keyFromInt(std::int64_t value)
{
    // Checked before the cast, which would wrap 4294967296 to key 0.
    if (value < 0 || value > 0xFFFFFFFFll) {
        throw BurrowError("Integer key " + std::to_string(value) +
                          " is out of range: integer keys must be 0 to 4294967295.");
    }
    return Key(std::in_place_type<std::uint32_t>, static_cast<std::uint32_t>(value));
}

void checkKey(const Key &key)
{
    const auto *s = std::get_if<std::string>(&key);
    if (s == nullptr) {
        return;
    }
    // Counts bytes, not characters: 128 two-byte characters make 256 bytes and are refused.
    if (s->size() > kMaxStringKeyBytes) {
        throw BurrowError("String key is too long: " + std::to_string(s->size()) +
                          " UTF-8 bytes, at most 255 allowed.");
    }
    if (!utf8::isValid(*s)) {
        throw BurrowError("String key is not valid UTF-8.");
    }
}

// Not reversible: integer key 5 and string key "5" both give "5".
std::string keyToString(const Key &key)
{
    if (const auto *i = std::get_if<std::uint32_t>(&key)) {
        return std::to_string(*i);
    }
    return std::get<std::string>(key);
}

} // namespace burrow
