#pragma once

#include "burrow/box_value.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace burrow {

// Appends values in the box file's encoding: numbers little-endian, every
// integer as an 8-byte binary64, text as UTF-8. A TypeAdapter writes its
// record's payload through this interface.
//
// Limits the format cannot hold are refused with BurrowError before anything
// of the offending value is written: counts above 4294967295, text that is
// not valid UTF-8, lists nested deeper than kMaxNestingDepth.
class BinaryWriter
{
public:
    virtual ~BinaryWriter() = default;

    virtual void writeByte(int byte) = 0;              // the low 8 bits
    virtual void writeUint32(std::uint32_t value) = 0; // 4 bytes little-endian
    virtual void writeInt(std::int64_t value) = 0;     // as binary64
    virtual void writeDouble(double value) = 0;
    virtual void writeBool(bool value) = 0;
    // UTF-8, preceded by its u32 byte count when writeByteCount is true.
    virtual void writeString(std::string_view value, bool writeByteCount = true) = 0;
    virtual void writeByteList(std::span<const std::uint8_t> bytes) = 0;
    virtual void writeIntList(const IntList &list) = 0;
    virtual void writeDoubleList(const DoubleList &list) = 0;
    virtual void writeBoolList(const BoolList &list) = 0;
    virtual void writeStringList(const StringList &list) = 0;
    virtual void writeList(const BoxList &list) = 0;
    virtual void writeMap(const BoxMap &map) = 0;
    virtual void writeBurrowList(const BurrowList &list) = 0;
    // The value's type byte and payload.
    virtual void write(const BoxValue &value) = 0;

    // The bytes written so far; valid until the next write.
    virtual std::span<const std::uint8_t> toBytes() const = 0;
};

// Lists and maps nested deeper than this are refused by the writer and the
// reader alike, so a hostile file cannot exhaust the stack.
inline constexpr int kMaxNestingDepth = 256;

} // namespace burrow
