#pragma once

#include "burrow/big_int.h"
#include "burrow/burrow_error.h"
#include "burrow/burrow_list.h"
#include "burrow/date_time.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace burrow {

class BoxValue;

using ByteList = std::vector<std::uint8_t>;
using IntList = std::vector<std::int64_t>;
using DoubleList = std::vector<double>;
using BoolList = std::vector<bool>;
using StringList = std::vector<std::string>;
using BoxList = std::vector<BoxValue>;

// A map that keeps its entries in insertion order. Setting a key that is
// already present replaces its value in place.
class BoxMap
{
public:
    using Entry = std::pair<BoxValue, BoxValue>;

    BoxMap() = default;
    BoxMap(std::initializer_list<Entry> entries);

    std::size_t size() const;
    bool empty() const;
    void set(BoxValue key, BoxValue value);
    const BoxValue *find(const BoxValue &key) const;
    bool contains(const BoxValue &key) const;
    void reserve(std::size_t count);

    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    // Equal when the same entries come in the same order.
    friend bool operator==(const BoxMap &a, const BoxMap &b);

private:
    std::vector<Entry> m_entries;
    // Hash of key -> position, so a map read from a file with many entries
    // is built in linear time.
    std::unordered_multimap<std::size_t, std::size_t> m_index;
};

// A hash consistent with operator== of BoxValue.
std::size_t hashBoxValue(const BoxValue &value);

// A value of an application type, stored through its registered TypeAdapter.
// The adapter is found by the exact type.
struct Record
{
    std::type_index type = typeid(void);
    std::string typeName;
    std::shared_ptr<const void> value;
    bool (*equals)(const void *, const void *) = nullptr;

    friend bool operator==(const Record &a, const Record &b);
};

// The readable name of a C++ type, for messages.
std::string typeNameOf(const std::type_info &type);

// The dynamic value a box stores.
class BoxValue
{
public:
    enum class Kind
    {
        Null,
        Int,
        Double,
        Bool,
        String,
        Bytes,
        IntList,
        DoubleList,
        BoolList,
        StringList,
        List,
        Map,
        BurrowList,
        DateTimeWithoutTZ,
        DateTime,
        BigInt,
        Record,
    };

    // Alternatives in Kind order.
    using Storage = std::variant<std::monostate, std::int64_t, double, bool, std::string, ByteList,
                                 IntList, DoubleList, BoolList, StringList, BoxList, BoxMap,
                                 BurrowList, DateTimeWithoutTZ, DateTime, BigInt, Record>;

    // True when T is one of the value kinds (an alternative of Storage).
    template<class T> static constexpr bool isKind = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return (std::is_same_v<T, std::variant_alternative_t<I, Storage>> || ...);
    }
    (std::make_index_sequence<std::variant_size_v<Storage>>{}) && !std::is_same_v<T, Record>;

    BoxValue() = default;
    BoxValue(std::nullptr_t) {}
    template<std::integral T>
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < 8)) BoxValue(T value)
        : m_storage(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(value))
    {
    }
    BoxValue(double value)
        : m_storage(value)
    {
    }
    BoxValue(bool value)
        : m_storage(value)
    {
    }
    BoxValue(std::string value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(std::string_view value)
        : m_storage(std::string(value))
    {
    }
    BoxValue(const char *value)
        : m_storage(std::string(value))
    {
    }
    BoxValue(ByteList value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(IntList value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(DoubleList value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(BoolList value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(StringList value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(BoxList value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(BoxMap value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(BurrowList value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(DateTimeWithoutTZ value)
        : m_storage(value)
    {
    }
    BoxValue(DateTime value)
        : m_storage(value)
    {
    }
    BoxValue(BigInt value)
        : m_storage(std::move(value))
    {
    }
    BoxValue(Record value)
        : m_storage(std::move(value))
    {
    }

    // A record of an application type T (one with a registered adapter).
    template<class T> static BoxValue record(T value)
    {
        Record r;
        r.type = typeid(T);
        r.typeName = typeNameOf(typeid(T));
        r.value = std::make_shared<const T>(std::move(value));
        if constexpr (std::equality_comparable<T>) {
            r.equals = [](const void *a, const void *b) {
                return *static_cast<const T *>(a) == *static_cast<const T *>(b);
            };
        }
        return BoxValue(std::move(r));
    }

    // Wraps a value an adapter read: one of the value kinds when T is one,
    // else a record of T.
    template<class T> static BoxValue from(T value)
    {
        if constexpr (std::is_same_v<T, BoxValue>) {
            return value;
        } else if constexpr (isKind<T>) {
            return BoxValue(std::move(value));
        } else {
            return record(std::move(value));
        }
    }

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    // Integer or double.
    bool isNumber() const { return kind() == Kind::Int || kind() == Kind::Double; }

    template<class T> bool is() const { return std::holds_alternative<T>(m_storage); }
    template<class T> const T *getIf() const { return std::get_if<T>(&m_storage); }
    // The held value of kind T; throws TypeError for any other kind.
    template<class T> const T &as() const
    {
        if (const T *v = std::get_if<T>(&m_storage)) {
            return *v;
        }
        throw TypeError("Expected " + kindName(kindOf<T>()) + ", found " + kindName(kind()) + ".");
    }

    std::int64_t asInt() const { return as<std::int64_t>(); }
    double asDouble() const { return as<double>(); }
    bool asBool() const { return as<bool>(); }
    const std::string &asString() const { return as<std::string>(); }
    // The held text moved out of a value that is no longer needed; throws
    // TypeError for any other kind.
    std::string takeString() &&
    {
        if (auto *v = std::get_if<std::string>(&m_storage)) {
            return std::move(*v);
        }
        return as<std::string>();
    }
    const BoxList &asList() const { return as<BoxList>(); }
    const BoxMap &asMap() const { return as<BoxMap>(); }

    // The record of type T, or nullptr when this holds anything else.
    template<class T> const T *recordIf() const
    {
        const Record *r = std::get_if<Record>(&m_storage);
        if (r == nullptr || r->type != typeid(T)) {
            return nullptr;
        }
        return static_cast<const T *>(r->value.get());
    }

    // What an adapter for T is handed when writing: this value as a T.
    template<class T> const T &valueAs() const
    {
        if constexpr (std::is_same_v<T, BoxValue>) {
            return *this;
        } else if constexpr (isKind<T>) {
            return as<T>();
        } else {
            if (const T *v = recordIf<T>()) {
                return *v;
            }
            throw TypeError("Expected a record of type " + typeNameOf(typeid(T)) + ", found " +
                            typeName() + ".");
        }
    }

    const Storage &storage() const { return m_storage; }

    // The name of this value's type: its kind, or the record's type name.
    std::string typeName() const;
    static std::string kindName(Kind kind);

    // Readable text of the value: strings unquoted at the top level, lists
    // as [a, b], maps as {k: v}.
    std::string toString() const;

    friend bool operator==(const BoxValue &a, const BoxValue &b);

private:
    template<class T> static constexpr Kind kindOf()
    {
        return kindOfImpl<T>(std::make_index_sequence<std::variant_size_v<Storage>>{});
    }
    template<class T, std::size_t... I> static constexpr Kind kindOfImpl(std::index_sequence<I...>)
    {
        std::size_t index = 0;
        ((index = std::is_same_v<T, std::variant_alternative_t<I, Storage>> ? I : index), ...);
        return static_cast<Kind>(index);
    }

    Storage m_storage;
};

inline std::size_t BoxMap::size() const
{
    return m_entries.size();
}
inline bool BoxMap::empty() const
{
    return m_entries.empty();
}
inline bool BoxMap::contains(const BoxValue &key) const
{
    return find(key) != nullptr;
}
inline void BoxMap::reserve(std::size_t count)
{
    m_entries.reserve(count);
}
inline std::vector<BoxMap::Entry>::const_iterator BoxMap::begin() const
{
    return m_entries.begin();
}
inline std::vector<BoxMap::Entry>::const_iterator BoxMap::end() const
{
    return m_entries.end();
}

} // namespace burrow
