#pragma once

#include "burrow/binary_reader.h"
#include "burrow/binary_writer.h"
#include "burrow/box_value.h"

#include <string>
#include <typeindex>

namespace burrow {

// The type-erased side of an adapter, as the registry holds it.
class TypeAdapterBase
{
public:
    virtual ~TypeAdapterBase() = default;

    // 0..223 for an application adapter; stored as type byte typeId + 32.
    virtual int typeId() const = 0;
    virtual std::type_index handledType() const = 0;
    virtual std::string handledTypeName() const = 0;
    virtual BoxValue readValue(BinaryReader &reader) const = 0;
    virtual void writeValue(BinaryWriter &writer, const BoxValue &value) const = 0;
};

// Stores values of type T under a numeric type id. `write` puts the payload
// (not the type byte) through the writer; `read` reads exactly that payload
// back and returns the value.
//
//     class EntryAdapter : public burrow::TypeAdapter<Entry> {
//     public:
//         int typeId() const override { return 1; }
//         Entry read(burrow::BinaryReader &reader) const override;
//         void write(burrow::BinaryWriter &writer, const Entry &entry) const override;
//     };
//
// A value of T is handed to the store as BoxValue::record(entry) and comes
// back as one (BoxValue::recordIf<Entry>()).
template<class T> class TypeAdapter : public TypeAdapterBase
{
public:
    using ValueType = T;

    virtual T read(BinaryReader &reader) const = 0;
    virtual void write(BinaryWriter &writer, const T &value) const = 0;

    std::type_index handledType() const final { return typeid(T); }
    std::string handledTypeName() const final { return typeNameOf(typeid(T)); }
    BoxValue readValue(BinaryReader &reader) const final { return BoxValue::from<T>(read(reader)); }
    void writeValue(BinaryWriter &writer, const BoxValue &value) const final
    {
        if constexpr (std::is_same_v<T, DateTime>) {
            // A local date-time is a date-time too.
            if (const auto *local = value.getIf<DateTimeWithoutTZ>()) {
                write(writer, local->toDateTime());
                return;
            }
        }
        write(writer, value.valueAs<T>());
    }
};

} // namespace burrow
