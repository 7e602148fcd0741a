/*
 * Decodes frames, keys and values from a span of little-endian bytes. The field readers go through
 * take(), which checks the limit and moves the position, so a read past the end throws a
 * RangeError. read() chooses a decoder by a type byte and runs again for list elements and map
 * entries; types it does not know go to a registered adapter. readFrame() checks length and
 * checksum first, then narrows the limit so that key and value cannot run into the checksum or the
 * next frame.
 */
#include "binary/binary_reader_impl.h"

#include "binary/nesting_guard.h"
#include "binary/utf8.h"
#include "burrow/burrow_error.h"
#include "crypto/crc32.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace burrow {
namespace {

std::uint32_t getUint32(const std::uint8_t *p)
{
    // Each byte is widened before the shift, since a plain byte becomes a signed int and shifting
    // it by 24 could reach the sign bit. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

double getDouble(const std::uint8_t *p)
{
    std::uint64_t bits = 0;
    // Going from the last byte down leaves p[0] in the lowest eight bits, whatever the byte order
    // of the machine.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | p[i];
    }
    return std::bit_cast<double>(bits);
}

// Truncates toward zero; clamps to the 64-bit range (a plain cast of an
// out-of-range double is undefined).
std::int64_t toInt(double d)
{
    if (!std::isfinite(d)) {
        throw FormatError(std::string("Cannot convert ") + (std::isnan(d) ? "NaN" : "Infinity") +
                          " to an integer.");
    }
    // 2^63 is exact as a double, while the largest int64 is not. The upper test includes 2^63
    // itself because it no longer fits; the lower one is strict because -2^63 does.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (d >= kTwo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (d < -kTwo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(std::trunc(d));
}

std::string decodeUtf8(const std::uint8_t *p, std::size_t n)
{
    std::string s(reinterpret_cast<const char *>(p), n);
    utf8::requireValid(s);
    return s;
}

} // namespace

BinaryReaderImpl::BinaryReaderImpl(std::span<const std::uint8_t> bytes,
                                   const TypeRegistry &registry)
    : m_bytes(bytes)
    , m_registry(registry)
    , m_limit(bytes.size())
{
}

const std::uint8_t *BinaryReaderImpl::take(std::size_t count)
{
    // Compares with what is left instead of adding count to the position, which could wrap around
    // for a huge count. The position never passes the limit, so the subtraction cannot wrap
    // either, and a refused read leaves the position where it was.
    if (count > m_limit - m_position) {
        throw RangeError::notEnoughBytes();
    }
    const std::uint8_t *p = m_bytes.data() + m_position;
    m_position += count;
    return p;
}

void BinaryReaderImpl::skip(std::size_t count)
{
    take(count);
}

std::uint8_t BinaryReaderImpl::readByte()
{
    return *take(1);
}

std::uint32_t BinaryReaderImpl::readUint32()
{
    return getUint32(take(4));
}

std::int64_t BinaryReaderImpl::readInt()
{
    // Integers are stored as doubles, so they are exact only up to 2^53 in magnitude.
    return toInt(readDouble());
}

double BinaryReaderImpl::readDouble()
{
    return getDouble(take(8));
}

bool BinaryReaderImpl::readBool()
{
    return readByte() != 0;
}

std::string BinaryReaderImpl::readString()
{
    return readString(readUint32());
}

std::string BinaryReaderImpl::readString(std::size_t byteCount)
{
    const std::uint8_t *p = take(byteCount);
    return decodeUtf8(p, byteCount);
}

// A count of elements that each take at least minBytesPerElement bytes: the
// count itself, checked so that no more is reserved than the bytes left could
// hold (a damaged count must not allocate gigabytes).
std::size_t BinaryReaderImpl::readCount(std::size_t minBytesPerElement)
{
    const std::size_t count = readUint32();
    // Dividing avoids an overflow that multiplying could cause, and makes count * 8 in the callers
    // fit. With 20 bytes left and 8 per element, a count of 2 passes and 3 throws.
    if (count > availableBytes() / minBytesPerElement) {
        throw RangeError::notEnoughBytes();
    }
    return count;
}

ByteList BinaryReaderImpl::readByteList()
{
    const std::size_t count = readCount(1);
    const std::uint8_t *p = take(count);
    return ByteList(p, p + count);
}

IntList BinaryReaderImpl::readIntList()
{
    const std::size_t count = readCount(8);
    const std::uint8_t *p = take(count * 8);
    IntList list(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = toInt(getDouble(p + 8 * i));
    }
    return list;
}

DoubleList BinaryReaderImpl::readDoubleList()
{
    const std::size_t count = readCount(8);
    const std::uint8_t *p = take(count * 8);
    DoubleList list(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = getDouble(p + 8 * i);
    }
    return list;
}

BoolList BinaryReaderImpl::readBoolList()
{
    const std::size_t count = readCount(1);
    const std::uint8_t *p = take(count);
    BoolList list(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = p[i] != 0;
    }
    return list;
}

StringList BinaryReaderImpl::readStringList()
{
    // Even an empty string takes the four bytes of its length.
    const std::size_t count = readCount(4);
    StringList list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(readString());
    }
    return list;
}

BoxList BinaryReaderImpl::readList()
{
    // The smallest element is a lone type byte, as for null; a map entry needs two of them.
    const std::size_t count = readCount(1);
    BoxList list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(read());
    }
    return list;
}

BoxMap BinaryReaderImpl::readMap()
{
    const std::size_t count = readCount(2);
    BoxMap map;
    map.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        BoxValue key = read();
        BoxValue value = read();
        map.set(std::move(key), std::move(value));
    }
    return map;
}

BurrowList BinaryReaderImpl::readBurrowList()
{
    // The count comes before the box name, so it can be checked against the bytes left only once
    // the name has been taken.
    const std::size_t count = readUint32();
    const std::size_t nameLength = readByte();
    const std::uint8_t *name = take(nameLength);
    std::string boxName = utf8::fromLatin1({reinterpret_cast<const char *>(name), nameLength});
    // Each key takes at least two bytes (type and length of an empty string).
    if (count > availableBytes() / 2) {
        throw RangeError::notEnoughBytes();
    }
    std::vector<Key> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back(readKey());
    }
    return BurrowList(std::move(boxName), std::move(keys), m_registry.burrowListResolver());
}

BoxValue BinaryReaderImpl::read()
{
    // Counts the depth across nested calls, including those made through readList() and readMap(),
    // so that deeply nested input is caught by the guard.
    NestingGuard guard(m_depth, NestingGuard::Direction::Read);
    const int typeByte = readByte();
    switch (typeByte) {
    case 0:
        return BoxValue();
    case 1:
        return BoxValue(readInt());
    case 2:
        return BoxValue(readDouble());
    case 3:
        return BoxValue(readBool());
    case 4:
        return BoxValue(readString());
    case 5:
        return BoxValue(readByteList());
    case 6:
        return BoxValue(readIntList());
    case 7:
        return BoxValue(readDoubleList());
    case 8:
        return BoxValue(readBoolList());
    case 9:
        return BoxValue(readStringList());
    case 10:
        return BoxValue(readList());
    case 11:
        return BoxValue(readMap());
    case 12:
        return BoxValue(readBurrowList());
    default:
        break;
    }
    const ResolvedAdapter *resolved = m_registry.findAdapterForTypeId(typeByte);
    if (resolved == nullptr) {
        throw BurrowError("Cannot read, unknown typeId: " + std::to_string(typeByte) +
                          ". Did you forget to register an adapter?");
    }
    // The adapter reads from this same reader, so the current limit and depth hold for its fields
    // too.
    return resolved->adapter->readValue(*this);
}

Key BinaryReaderImpl::readKey()
{
    const int keyType = readByte();
    if (keyType == 0) {
        return Key(std::in_place_type<std::uint32_t>, readUint32());
    }
    if (keyType == 1) {
        // A key's length is a single byte, so a string key has at most 255 bytes, unlike string
        // values with their four-byte length.
        const std::size_t length = readByte();
        return Key(std::in_place_type<std::string>, readString(length));
    }
    throw BurrowError("Unsupported key type. Frame might be corrupted.");
}

void BinaryReaderImpl::limitAvailableBytes(std::size_t count)
{
    if (count > m_limit - m_position) {
        throw RangeError::notEnoughBytes();
    }
    m_limit = m_position + count;
}

// A frame is its length (4 bytes, counting the whole frame), the key, an optional value and a CRC
// (4 bytes). An incomplete frame or a wrong checksum gives nullopt; content that cannot be decoded
// behind a matching checksum throws instead.
std::optional<Frame> BinaryReaderImpl::readFrame()
{
    const std::size_t start = m_position;
    if (m_limit - start < 4) {
        return std::nullopt;
    }
    const std::size_t length = readUint32();
    if (length < 8) {
        return std::nullopt;
    }
    // The check above keeps length - 4 from wrapping below zero.
    if (m_limit - (start + 4) < length - 4) {
        return std::nullopt;
    }
    const std::uint32_t stored = getUint32(m_bytes.data() + start + length - 4);
    // The checksum covers the length field as well as the content, but not its own four bytes.
    if (crc32::compute(m_bytes.subspan(start, length - 4)) != stored) {
        return std::nullopt;
    }

    // The position is now behind the length field. For a length of 30, the 22 bytes at 4 to 25
    // stay readable and the CRC at 26 to 29 is out of reach.
    limitAvailableBytes(length - 8);
    Frame frame;
    frame.key = readKey();
    // A key with nothing behind it marks a deletion. A stored null is different, as it still has
    // its type byte.
    if (availableBytes() == 0) {
        frame.deleted = true;
    } else {
        frame.value = read();
    }
    frame.length = static_cast<std::uint32_t>(length);
    // Relative to the start of this reader's bytes; a caller that reads a file in pieces must add
    // the piece's own offset.
    frame.offset = static_cast<std::int64_t>(start);
    // Bytes after the value, before the CRC, are ignored.
    resetLimit();
    m_position = start + length;
    return frame;
}

} // namespace burrow
