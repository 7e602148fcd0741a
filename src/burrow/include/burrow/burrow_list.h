#pragma once

#include "burrow/key.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace burrow {

class BoxValue;

// Looks up the entries a BurrowList refers to. The store instance implements
// it; a list read by a reader gets the resolver of the reader's registry.
class BurrowListResolver
{
public:
    virtual ~BurrowListResolver() = default;

    // The values of `keys` in the open box `boxName` (lower case), in key
    // order of `keys`, skipping keys that are no longer present; nullopt when
    // no box of that name is open.
    virtual std::optional<std::vector<BoxValue>> resolve(std::string_view boxName,
                                                         const std::vector<Key> &keys) const = 0;
};

// A list of references into another box (type byte 12). The box name must
// hold characters below U+0100 only (it is stored one byte per character).
// Read-only: the list operations work on the referenced values, resolved on
// first use and then kept. Copies share that cache.
class BurrowList
{
public:
    BurrowList(std::string boxName, std::vector<Key> keys,
               std::shared_ptr<const BurrowListResolver> resolver = {});

    const std::string &boxName() const { return m_boxName; }
    const std::vector<Key> &keys() const { return m_keys; }

    // These resolve the list; they throw BurrowError when its box is not open.
    std::size_t length() const;
    bool isEmpty() const { return length() == 0; }
    const BoxValue &operator[](std::size_t index) const;
    const BoxValue &at(std::size_t index) const; // throws RangeError when out of range
    const BoxValue &first() const;
    const BoxValue &single() const;
    bool contains(const BoxValue &value) const;
    const std::vector<BoxValue> &toList() const;
    std::vector<BoxValue>::const_iterator begin() const;
    std::vector<BoxValue>::const_iterator end() const;

    // Two lists are equal when they name the same box and the same keys.
    friend bool operator==(const BurrowList &a, const BurrowList &b);

private:
    const std::vector<BoxValue> &resolved() const;

    std::string m_boxName;
    std::vector<Key> m_keys;
    std::shared_ptr<const BurrowListResolver> m_resolver;
    std::shared_ptr<std::vector<BoxValue>> m_cache; // shared, filled on first use
    std::shared_ptr<bool> m_resolved;
};

} // namespace burrow
