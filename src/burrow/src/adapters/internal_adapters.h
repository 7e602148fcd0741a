/*
 * Declares the adapters for the built-in date-time and big integer types. The base template calls
 * their typed read() and write() from its type-erased readValue() and writeValue().
 */
#pragma once

#include "burrow/big_int.h"
#include "burrow/date_time.h"
#include "burrow/type_adapter.h"

namespace burrow {

// Stored under their bare type ids (internal registrations).
class DateTimeWithTimezoneAdapter final : public TypeAdapter<DateTime>
{
public:
    int typeId() const override { return 18; }
    DateTime read(BinaryReader &reader) const override;
    // A DateTimeWithoutTZ can arrive here too: the base's writeValue() converts it first, with
    // isUtc false.
    void write(BinaryWriter &writer, const DateTime &value) const override;
};

class DateTimeAdapter final : public TypeAdapter<DateTimeWithoutTZ>
{
public:
    // These ids are part of the stored format, so changing one would make existing data
    // unreadable.
    int typeId() const override { return 16; }
    DateTimeWithoutTZ read(BinaryReader &reader) const override;
    void write(BinaryWriter &writer, const DateTimeWithoutTZ &value) const override;
};

class BigIntAdapter final : public TypeAdapter<BigInt>
{
public:
    int typeId() const override { return 17; }
    BigInt read(BinaryReader &reader) const override;
    void write(BinaryWriter &writer, const BigInt &value) const override;
};

} // namespace burrow
