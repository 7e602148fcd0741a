#include "burrow/key.h"

#include "binary/utf8.h"
#include "burrow/burrow_error.h"

namespace burrow {

Key keyFromInt(std::int64_t value)
{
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
    if (s->size() > kMaxStringKeyBytes) {
        throw BurrowError("String key is too long: " + std::to_string(s->size()) +
                          " UTF-8 bytes, at most 255 allowed.");
    }
    if (!utf8::isValid(*s)) {
        throw BurrowError("String key is not valid UTF-8.");
    }
}

int defaultKeyComparator(const Key &a, const Key &b)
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
    return utf8::compareUtf16Order(std::get<std::string>(a), std::get<std::string>(b));
}

std::string keyToString(const Key &key)
{
    if (const auto *i = std::get_if<std::uint32_t>(&key)) {
        return std::to_string(*i);
    }
    return std::get<std::string>(key);
}

} // namespace burrow
