/*
 * A read-only list that holds a box name and keys and turns them into values on first use. Every
 * element accessor goes through resolved(), which asks the resolver once, caches the values and
 * serves later calls from that cache. Until a resolve succeeds, each such access throws; comparing
 * two lists needs no resolve.
 */
#include "burrow/burrow_list.h"

#include "burrow/box_value.h"

#include <algorithm>

namespace burrow {
namespace {

// Box names are held as characters below U+0100; lower-case those that have
// a lower-case form there.
std::string lowerCaseName(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto b = static_cast<unsigned char>(name[i]);
        if (b >= 'A' && b <= 'Z') {
            // 'A' to 'Z' lie 32 below their lower-case forms: 'B' (66) becomes 'b' (98).
            out.push_back(static_cast<char>(b + 32));
        } else if (b == 0xC3 && i + 1 < name.size()) {
            auto c = static_cast<unsigned char>(name[i + 1]);
            // U+00C0..U+00DE except U+00D7 (multiplication sign).
            if (c >= 0x80 && c <= 0x9E && c != 0x97) {
                // The lower-case form has the same lead byte 0xC3: C3 89 (É) becomes C3 A9 (é).
                c += 0x20;
            }
            out.push_back(static_cast<char>(b));
            out.push_back(static_cast<char>(c));
            // The second byte is already written, so the loop must skip it.
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

} // namespace

BurrowList::BurrowList(std::string boxName, std::vector<Key> keys,
                       std::shared_ptr<const BurrowListResolver> resolver)
    : m_boxName(std::move(boxName))
    , m_keys(std::move(keys))
    , m_resolver(std::move(resolver))
    , m_cache(std::make_shared<std::vector<BoxValue>>())
    , m_resolved(std::make_shared<bool>(false))
{
}

const std::vector<BoxValue> &BurrowList::resolved() const
{
    // The flag and cache sit behind pointers, so this const method can fill them.
    if (!*m_resolved) {
        std::optional<std::vector<BoxValue>> values;
        if (m_resolver) {
            values = m_resolver->resolve(lowerCaseName(m_boxName), m_keys);
        }
        // Reached without a resolver or when it returns nothing. The flag stays false, so a later
        // call tries again.
        if (!values) {
            throw BurrowError("To use this list, you have to open the box \"" + m_boxName +
                              "\" first.");
        }
        *m_cache = std::move(*values);
        *m_resolved = true;
    }
    return *m_cache;
}

std::size_t BurrowList::length() const
{
    return resolved().size();
}

const BoxValue &BurrowList::operator[](std::size_t index) const
{
    return at(index);
}

const BoxValue &BurrowList::at(std::size_t index) const
{
    // Resolving comes first, so an unresolved list throws BurrowError even for a bad index.
    const auto &values = resolved();
    if (index >= values.size()) {
        throw RangeError("Index out of range: " + std::to_string(index));
    }
    return values[index];
}

const BoxValue &BurrowList::first() const
{
    const auto &values = resolved();
    if (values.empty()) {
        throw BurrowError("No element");
    }
    return values.front();
}

const BoxValue &BurrowList::single() const
{
    const auto &values = resolved();
    if (values.size() != 1) {
        throw BurrowError(values.empty() ? "No element" : "Too many elements");
    }
    return values.front();
}

bool BurrowList::contains(const BoxValue &value) const
{
    const auto &values = resolved();
    // Linear search using BoxValue's equality.
    return std::find(values.begin(), values.end(), value) != values.end();
}

const std::vector<BoxValue> &BurrowList::toList() const
{
    return resolved();
}
std::vector<BoxValue>::const_iterator BurrowList::begin() const
{
    return resolved().begin();
}
std::vector<BoxValue>::const_iterator BurrowList::end() const
{
    return resolved().end();
}

bool operator==(const BurrowList &a, const BurrowList &b)
{
    // Compares names exactly, without lower-casing, and keys in order; values play no part.
    return a.m_boxName == b.m_boxName && a.m_keys == b.m_keys;
}

} // namespace burrow
