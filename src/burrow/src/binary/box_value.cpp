/*
 * Gives boxed values their equality, hash and text form, and implements the map that is keyed by
 * them. BoxMap keeps its entries in insertion order in m_entries, while m_index leads from a key's
 * hash to positions in that sequence; set and find take the candidates for a hash and settle the
 * match with operator==. This works only while equal values hash equally, so a change to one of
 * the equality operators needs a matching look at hashBoxValue. Nested values are handled by
 * recursion in both the hash and the text.
 */
#include "burrow/box_value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cxxabi.h>

namespace burrow {
namespace {

// The result depends on the order of the calls, so lists with the same elements in another order
// usually hash differently.
void combine(std::size_t &seed, std::size_t h)
{
    seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Equal doubles must give equal hashes, and the two zeros compare equal although their bits
// differ.
std::size_t hashDouble(double d)
{
    if (d == 0.0) {
        d = 0.0; // -0.0 equals 0.0
    }
    return std::hash<double>{}(d);
}

std::string doubleText(double d)
{
    if (std::isnan(d)) {
        return "NaN";
    }
    if (std::isinf(d)) {
        return d > 0 ? "Infinity" : "-Infinity";
    }
    // Without a precision, to_chars gives the shortest text that reads back as the same double, at
    // most 24 characters, so the buffer is large enough.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string text(buffer, result.ptr);
    // Marks whole numbers as doubles: 5.0 comes out of to_chars as 5 and becomes 5.0, while 1e+21
    // already has an exponent and stays as it is.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

template<class List> std::string listText(const List &list)
{
    std::string out = "[";
    bool first = true;
    for (const auto &element : list) {
        if (!first) {
            out += ", ";
        }
        first = false;
        // Boxing the element reuses the text rules of BoxValue, so a double list prints as [1.0,
        // 2.5]. Strings get no quotes.
        out += BoxValue(element).toString();
    }
    return out + "]";
}

} // namespace

std::string typeNameOf(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle allocates the text with malloc, so it is copied into a string and then
    // released with free. If demangling fails, the raw name is returned instead.
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) {
        return type.name();
    }
    std::string name(demangled);
    std::free(demangled);
    return name;
}

BoxMap::BoxMap(std::initializer_list<Entry> entries)
{
    // Going through set makes a repeated key keep its first position and take its last value:
    // entries a:1, b:2, a:3 become a:3, b:2.
    for (const auto &entry : entries) {
        set(entry.first, entry.second);
    }
}

// Replaces the value of an equal key in place, keeping the stored key and its position, or appends
// a new entry.
void BoxMap::set(BoxValue key, BoxValue value)
{
    // The hash is taken before the key is moved into m_entries.
    const std::size_t h = hashBoxValue(key);
    auto [first, last] = m_index.equal_range(h);
    // Different keys can share a hash, so each candidate is compared in full.
    for (auto it = first; it != last; ++it) {
        if (m_entries[it->second].first == key) {
            m_entries[it->second].second = std::move(value);
            return;
        }
    }
    // The size before the append is the position the new entry will get. Anything that moves
    // entries within m_entries must update these positions too.
    m_index.emplace(h, m_entries.size());
    m_entries.emplace_back(std::move(key), std::move(value));
}

// Returns null for an absent key, while a key stored with a null value gives a pointer to that
// value. The pointer leads into m_entries, so do not keep it across a set that may add an entry.
const BoxValue *BoxMap::find(const BoxValue &key) const
{
    auto [first, last] = m_index.equal_range(hashBoxValue(key));
    for (auto it = first; it != last; ++it) {
        if (m_entries[it->second].first == key) {
            return &m_entries[it->second].second;
        }
    }
    return nullptr;
}

// Order counts: {a: 1, b: 2} and {b: 2, a: 1} are not equal. hashBoxValue walks the entries in the
// same order, so the two agree.
bool operator==(const BoxMap &a, const BoxMap &b)
{
    return a.m_entries == b.m_entries;
}

bool operator==(const Record &a, const Record &b)
{
    // The type check must come first, because equals receives untyped access to both values and
    // relies on them being of its type.
    if (a.type != b.type) {
        return false;
    }
    // Covers the same object held twice and two records without a value. Otherwise equality needs
    // an equals function and a value on both sides.
    if (a.value == b.value) {
        return true;
    }
    return a.equals != nullptr && a.value && b.value && a.equals(a.value.get(), b.value.get());
}

// Values of different kinds are never equal, so an int 1 and a double 1.0 are two separate map
// keys.
bool operator==(const BoxValue &a, const BoxValue &b)
{
    return a.m_storage == b.m_storage;
}

std::size_t hashBoxValue(const BoxValue &value)
{
    // Starting from the kind sets apart values with nothing else to mix in, such as null, an empty
    // list and an empty map.
    std::size_t seed = static_cast<std::size_t>(value.kind());
    // There is no final else, so an alternative without a branch would be hashed by its kind
    // alone. That still agrees with equality but puts all its values in one hash chain.
    std::visit(
        [&seed](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
            } else if constexpr (std::is_same_v<T, double>) {
                combine(seed, hashDouble(v));
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool> ||
                                 std::is_same_v<T, std::string>) {
                combine(seed, std::hash<T>{}(v));
            } else if constexpr (std::is_same_v<T, DoubleList>) {
                for (double d : v) {
                    combine(seed, hashDouble(d));
                }
            } else if constexpr (std::is_same_v<T, ByteList> || std::is_same_v<T, IntList> ||
                                 std::is_same_v<T, BoolList> || std::is_same_v<T, StringList>) {
                for (const auto &e : v) {
                    combine(seed, std::hash<std::decay_t<decltype(e)>>{}(e));
                }
            } else if constexpr (std::is_same_v<T, BoxList>) {
                for (const auto &e : v) {
                    combine(seed, hashBoxValue(e));
                }
            } else if constexpr (std::is_same_v<T, BoxMap>) {
                for (const auto &[k, e] : v) {
                    combine(seed, hashBoxValue(k));
                    combine(seed, hashBoxValue(e));
                }
            } else if constexpr (std::is_same_v<T, BurrowList>) {
                combine(seed, std::hash<std::string>{}(v.boxName()));
                // Only the number of keys goes in, so lists of one box with equally many keys
                // collide and are told apart by operator==.
                combine(seed, v.keys().size());
            } else if constexpr (std::is_same_v<T, DateTimeWithoutTZ>) {
                combine(seed, std::hash<std::int64_t>{}(v.millisecondsSinceEpoch));
            } else if constexpr (std::is_same_v<T, DateTime>) {
                combine(seed, std::hash<std::int64_t>{}(v.millisecondsSinceEpoch));
                // The same instant in UTC and in local time gives different hashes.
                combine(seed, v.isUtc);
            } else if constexpr (std::is_same_v<T, BigInt>) {
                combine(seed, std::hash<std::string>{}(v.toString()));
            } else if constexpr (std::is_same_v<T, Record>) {
                combine(seed, v.type.hash_code()); // equal records share a type
            }
        },
        value.storage());
    return seed;
}

std::string BoxValue::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Null:
        return "null";
    case Kind::Int:
        return "int";
    case Kind::Double:
        return "double";
    case Kind::Bool:
        return "bool";
    case Kind::String:
        return "String";
    case Kind::Bytes:
        return "Uint8List";
    case Kind::IntList:
        return "List<int>";
    case Kind::DoubleList:
        return "List<double>";
    case Kind::BoolList:
        return "List<bool>";
    case Kind::StringList:
        return "List<String>";
    case Kind::List:
        return "List<dynamic>";
    case Kind::Map:
        return "Map<dynamic, dynamic>";
    case Kind::BurrowList:
        return "BurrowList";
    case Kind::DateTimeWithoutTZ:
        return "DateTimeWithoutTZ";
    case Kind::DateTime:
        return "DateTime";
    case Kind::BigInt:
        return "BigInt";
    case Kind::Record:
        return "Record";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}

std::string BoxValue::typeName() const
{
    // A record carries the name of its own type, which says more than the kind; the writer puts it
    // in its message about an unknown type.
    if (const Record *r = getIf<Record>()) {
        return r->typeName;
    }
    return kindName(kind());
}

std::string BoxValue::toString() const
{
    return std::visit(
        [](const auto &v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "null";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return doubleText(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, ByteList>) {
                std::string out = "[";
                for (std::size_t i = 0; i < v.size(); ++i) {
                    out += (i ? ", " : "") + std::to_string(v[i]);
                }
                return out + "]";
            } else if constexpr (std::is_same_v<T, BoolList>) {
                std::string out = "[";
                for (std::size_t i = 0; i < v.size(); ++i) {
                    out += std::string(i ? ", " : "") + (v[i] ? "true" : "false");
                }
                return out + "]";
            } else if constexpr (std::is_same_v<T, IntList> || std::is_same_v<T, DoubleList> ||
                                 std::is_same_v<T, StringList> || std::is_same_v<T, BoxList>) {
                return listText(v);
            } else if constexpr (std::is_same_v<T, BoxMap>) {
                std::string out = "{";
                bool first = true;
                for (const auto &[k, e] : v) {
                    out += (first ? "" : ", ") + k.toString() + ": " + e.toString();
                    first = false;
                }
                return out + "}";
            } else if constexpr (std::is_same_v<T, BurrowList>) {
                std::string out = "BurrowList(box: " + v.boxName() + ", keys: [";
                for (std::size_t i = 0; i < v.keys().size(); ++i) {
                    out += (i ? ", " : "") + keyToString(v.keys()[i]);
                }
                return out + "])";
            } else if constexpr (std::is_same_v<T, DateTimeWithoutTZ>) {
                return "DateTimeWithoutTZ(" + std::to_string(v.millisecondsSinceEpoch) + " ms)";
            } else if constexpr (std::is_same_v<T, DateTime>) {
                return "DateTime(" + std::to_string(v.millisecondsSinceEpoch) + " ms" +
                       (v.isUtc ? ", UTC)" : ", local)");
            } else if constexpr (std::is_same_v<T, BigInt>) {
                return v.toString();
            } else {
                // Record is the alternative left for this branch. A new alternative needs a branch
                // above, or it lands here and compiles only if it has a typeName.
                return "Instance of '" + v.typeName + "'";
            }
        },
        m_storage);
}

} // namespace burrow
