#pragma once

#include "burrow/box_value.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace burrow {

// Reads the box file's encoding. Every operation throws RangeError "Not
// enough bytes available." as soon as it needs bytes beyond the current
// limit; malformed UTF-8 throws FormatError. A reader is not used again after
// it failed. A TypeAdapter reads its record's payload through this interface.
class BinaryReader
{
public:
    virtual ~BinaryReader() = default;

    // Bytes left before the current limit, and bytes consumed so far.
    virtual std::size_t availableBytes() const = 0;
    virtual std::size_t usedBytes() const = 0;

    virtual void skip(std::size_t count) = 0;
    virtual std::uint8_t readByte() = 0;
    virtual std::uint32_t readUint32() = 0;
    // A binary64 truncated toward zero; values beyond the 64-bit range are
    // clamped, a value that is not finite throws FormatError.
    virtual std::int64_t readInt() = 0;
    virtual double readDouble() = 0;
    virtual bool readBool() = 0; // any non-zero byte is true
    // A u32 byte count, then that many bytes of strict UTF-8.
    virtual std::string readString() = 0;
    // Exactly byteCount bytes of strict UTF-8.
    virtual std::string readString(std::size_t byteCount) = 0;
    virtual ByteList readByteList() = 0;
    virtual IntList readIntList() = 0;
    virtual DoubleList readDoubleList() = 0;
    virtual BoolList readBoolList() = 0;
    virtual StringList readStringList() = 0;
    virtual BoxList readList() = 0;
    virtual BoxMap readMap() = 0;
    virtual BurrowList readBurrowList() = 0;
    // A type byte and its payload.
    virtual BoxValue read() = 0;
};

} // namespace burrow
