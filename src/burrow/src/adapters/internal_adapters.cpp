/*
 * Converts date-times and big integers to and from their stored payloads. Both date-time adapters
 * share one range check per direction, so a value outside the limits is refused before any byte is
 * written, and again when read.
 */
#include "adapters/internal_adapters.h"

#include "burrow/burrow_error.h"

namespace burrow {
namespace {

// The limits themselves are allowed: 8640000000000000 passes, and one more in either direction
// throws RangeError.
std::int64_t readMilliseconds(BinaryReader &reader)
{
    const std::int64_t ms = reader.readInt();
    if (ms > kMaxDateTimeMilliseconds || ms < -kMaxDateTimeMilliseconds) {
        throw RangeError("DateTime is outside valid range: " + std::to_string(ms));
    }
    return ms;
}

// A date-time the reader would refuse must not reach the file.
void checkMilliseconds(std::int64_t ms)
{
    if (ms > kMaxDateTimeMilliseconds || ms < -kMaxDateTimeMilliseconds) {
        throw BurrowError("Cannot write DateTime outside the valid range: " + std::to_string(ms) +
                          " ms since the epoch.");
    }
}

} // namespace

DateTime DateTimeWithTimezoneAdapter::read(BinaryReader &reader) const
{
    // The milliseconds must be read before the flag, in the order write() puts them.
    const std::int64_t ms = readMilliseconds(reader);
    const bool isUtc = reader.readBool();
    return DateTime{ms, isUtc};
}

void DateTimeWithTimezoneAdapter::write(BinaryWriter &writer, const DateTime &value) const
{
    checkMilliseconds(value.millisecondsSinceEpoch);
    writer.writeInt(value.millisecondsSinceEpoch);
    writer.writeBool(value.isUtc);
}

DateTimeWithoutTZ DateTimeAdapter::read(BinaryReader &reader) const
{
    return DateTimeWithoutTZ{readMilliseconds(reader)};
}

void DateTimeAdapter::write(BinaryWriter &writer, const DateTimeWithoutTZ &value) const
{
    checkMilliseconds(value.millisecondsSinceEpoch);
    writer.writeInt(value.millisecondsSinceEpoch);
}

BigInt BigIntAdapter::read(BinaryReader &reader) const
{
    // One length byte precedes the decimal text: a four-character text is stored as the byte 4 and
    // then its characters.
    const std::size_t length = reader.readByte();
    return BigInt::parse(reader.readString(length));
}

void BigIntAdapter::write(BinaryWriter &writer, const BigInt &value) const
{
    const std::string &text = value.toString();
    // The length has to fit in that single byte, so 255 characters pass and 256 throw before
    // anything is written.
    if (text.size() > 255) {
        throw BurrowError("Cannot write BigInt: its decimal text has " +
                          std::to_string(text.size()) + " characters, at most 255 allowed.");
    }
    writer.writeByte(static_cast<int>(text.size()));
    writer.writeString(text, false);
}

} // namespace burrow
