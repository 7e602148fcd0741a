/*
 * Serialises keys, boxed values and whole frames into one growing buffer, with numbers in
 * little-endian order. The write methods claim space through reserve, which grows the buffer when
 * needed and advances m_position; the bytes before m_position are the output, the rest is spare
 * room. write puts a type byte before a value and passes it to the matching method, which may call
 * write again for nested values, or to a registered adapter. writeFrame wraps key and value in a
 * length and a CRC. It can leave a long text outside the buffer, and then toBytes alone is not the
 * full output.
 */
#include "binary/binary_writer_impl.h"

#include "binary/nesting_guard.h"
#include "binary/utf8.h"
#include "burrow/burrow_error.h"
#include "crypto/crc32.h"

#include <bit>
#include <cstring>
#include <limits>

namespace burrow {
namespace {

constexpr std::size_t kMaxCount = 0xFFFFFFFFu;

// Least significant byte first, whatever the byte order of the host: 0x01020304 is stored as 04 03
// 02 01. The caller must have reserved four bytes at p.
void putUint32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void putDouble(std::uint8_t *p, double d)
{
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

void requireUtf8(std::string_view text)
{
    if (!utf8::isValid(text)) {
        throw BurrowError("Cannot write, string is not valid UTF-8.");
    }
}

} // namespace

// The buffer gets its full size at once, so m_buffer.size() stands for the capacity and m_position
// for the bytes in use.
BinaryWriterImpl::BinaryWriterImpl(const TypeRegistry &registry, std::size_t initialCapacity)
    : m_registry(registry)
    , m_buffer(initialCapacity)
{
}

void BinaryWriterImpl::ensureFree(std::size_t count)
{
    // m_position never exceeds the size of the buffer, so this subtraction cannot wrap, whereas
    // m_position + count could.
    if (m_buffer.size() - m_position >= count) {
        return;
    }
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // Keeps the doubling below from overflowing: past this check, 2 * (m_position + count) still
    // fits in a size_t.
    if (count > kMax / 2 - m_position) {
        throw BurrowError("Cannot write, value is too large.");
    }
    // The smallest power of two not below twice what is needed.
    const std::size_t needed = 2 * (m_position + count);
    // std::bit_ceil needs a result that its type can hold, and the largest power of two in a
    // size_t is (kMax >> 1) + 1.
    if (needed > (kMax >> 1) + 1) {
        throw BurrowError("Cannot write, value is too large.");
    }
    // With 4000 of 4096 bytes used, a request for 200 finds only 96 free; needed is 8400 and the
    // buffer grows to 16384.
    m_buffer.resize(std::bit_ceil(needed));
}

// Counts the bytes as written at once, so the caller must fill all of them. The pointer holds only
// until the next reserve, which may move the buffer; code that returns to earlier bytes keeps an
// offset, as writeFrame does with start.
std::uint8_t *BinaryWriterImpl::reserve(std::size_t count)
{
    ensureFree(count);
    std::uint8_t *p = m_buffer.data() + m_position;
    m_position += count;
    return p;
}

void BinaryWriterImpl::writeCount(std::size_t count)
{
    // Without this check the cast below would drop the high bits, and 4294967296 elements would be
    // announced as 0.
    if (count > kMaxCount) {
        throw BurrowError("Cannot write, " + std::to_string(count) +
                          " elements are more than a count can hold (4294967295).");
    }
    writeUint32(static_cast<std::uint32_t>(count));
}

void BinaryWriterImpl::writeByte(int byte)
{
    *reserve(1) = static_cast<std::uint8_t>(byte);
}

void BinaryWriterImpl::writeUint32(std::uint32_t value)
{
    putUint32(reserve(4), value);
}

// Integers share the eight-byte layout of writeDouble, in which whole numbers up to 2^53 in
// magnitude are exact.
void BinaryWriterImpl::writeInt(std::int64_t value)
{
    putDouble(reserve(8), static_cast<double>(value));
}

void BinaryWriterImpl::writeDouble(double value)
{
    putDouble(reserve(8), value);
}

void BinaryWriterImpl::writeBool(bool value)
{
    writeByte(value ? 1 : 0);
}

void BinaryWriterImpl::writeString(std::string_view value, bool writeByteCount)
{
    requireUtf8(value);
    // Without the count only the raw text is written, so whoever reads it must know its length
    // from elsewhere.
    if (writeByteCount) {
        writeCount(value.size());
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!value.empty()) {
        std::memcpy(reserve(value.size()), value.data(), value.size());
    }
}

void BinaryWriterImpl::writeByteList(std::span<const std::uint8_t> bytes)
{
    writeCount(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
    }
}

void BinaryWriterImpl::writeIntList(const IntList &list)
{
    writeCount(list.size());
    // One reservation covers the whole list. It comes after writeCount, which may move the buffer
    // and would leave p dangling. Three ints take 4 + 24 bytes.
    std::uint8_t *p = reserve(list.size() * 8);
    for (std::int64_t v : list) {
        putDouble(p, static_cast<double>(v));
        p += 8;
    }
}

void BinaryWriterImpl::writeDoubleList(const DoubleList &list)
{
    writeCount(list.size());
    std::uint8_t *p = reserve(list.size() * 8);
    for (double v : list) {
        putDouble(p, v);
        p += 8;
    }
}

void BinaryWriterImpl::writeBoolList(const BoolList &list)
{
    writeCount(list.size());
    std::uint8_t *p = reserve(list.size());
    for (bool v : list) {
        *p++ = v ? 1 : 0;
    }
}

void BinaryWriterImpl::writeStringList(const StringList &list)
{
    writeCount(list.size());
    for (const auto &s : list) {
        writeString(s);
    }
}

void BinaryWriterImpl::writeList(const BoxList &list)
{
    writeCount(list.size());
    for (const auto &v : list) {
        write(v);
    }
}

void BinaryWriterImpl::writeMap(const BoxMap &map)
{
    writeCount(map.size());
    for (const auto &[key, value] : map) {
        write(key);
        write(value);
    }
}

// The layout is the key count, one byte for the length of the name, the name in Latin-1, then the
// keys.
void BinaryWriterImpl::writeBurrowList(const BurrowList &list)
{
    // Check everything the format cannot hold before writing any of it.
    std::string name;
    if (!utf8::toLatin1(list.boxName(), name)) {
        throw BurrowError("Cannot write BurrowList: the box name \"" + list.boxName() +
                          "\" holds characters above U+00FF.");
    }
    // Latin-1 uses one byte per character, so this size is also the character count, and it must
    // fit the single length byte.
    if (name.size() > 255) {
        throw BurrowError("Cannot write BurrowList: the box name has " +
                          std::to_string(name.size()) + " characters, at most 255 allowed.");
    }
    for (const Key &key : list.keys()) {
        checkKey(key);
    }
    writeCount(list.keys().size());
    writeByte(static_cast<int>(name.size()));
    if (!name.empty()) {
        std::memcpy(reserve(name.size()), name.data(), name.size());
    }
    for (const Key &key : list.keys()) {
        writeKey(key);
    }
}

void BinaryWriterImpl::write(const BoxValue &value)
{
    // Holds m_depth raised until this call ends, by return or exception, so nested lists and maps,
    // and values an adapter passes back to write, count toward the same limit.
    NestingGuard guard(m_depth, NestingGuard::Direction::Write);
    using Kind = BoxValue::Kind;
    // The type bytes below are part of the stored format: giving one a new meaning would make
    // existing data unreadable.
    switch (value.kind()) {
    case Kind::Null:
        writeByte(0);
        return;
    case Kind::Int:
        writeByte(1);
        writeInt(value.as<std::int64_t>());
        return;
    case Kind::Double:
        writeByte(2);
        writeDouble(value.as<double>());
        return;
    case Kind::Bool:
        writeByte(3);
        writeBool(value.as<bool>());
        return;
    case Kind::String:
        writeByte(4);
        writeString(value.as<std::string>()); // checks the UTF-8
        return;
    case Kind::BurrowList:
        writeByte(12);
        writeBurrowList(value.as<BurrowList>());
        return;
    case Kind::Bytes:
        writeByte(5);
        writeByteList(value.as<ByteList>());
        return;
    case Kind::IntList:
        writeByte(6);
        writeIntList(value.as<IntList>());
        return;
    case Kind::DoubleList:
        writeByte(7);
        writeDoubleList(value.as<DoubleList>());
        return;
    case Kind::BoolList:
        writeByte(8);
        writeBoolList(value.as<BoolList>());
        return;
    case Kind::StringList:
        writeByte(9);
        writeStringList(value.as<StringList>());
        return;
    case Kind::List:
        writeByte(10);
        writeList(value.as<BoxList>());
        return;
    case Kind::Map:
        writeByte(11);
        writeMap(value.as<BoxMap>());
        return;
    // These kinds have no type byte of their own here and go on to the adapter lookup.
    case Kind::DateTimeWithoutTZ:
    case Kind::DateTime:
    case Kind::BigInt:
    case Kind::Record:
        break;
    }
    const ResolvedAdapter *resolved = m_registry.findAdapterForValue(value);
    if (resolved == nullptr) {
        throw BurrowError("Cannot write, unknown type: " + value.typeName() +
                          ". Did you forget to register an adapter?");
    }
    writeByte(resolved->typeId);
    resolved->adapter->writeValue(*this, value);
}

std::span<const std::uint8_t> BinaryWriterImpl::toBytes() const
{
    return {m_buffer.data(), m_position};
}

std::vector<std::uint8_t> BinaryWriterImpl::takeBytes() &&
{
    // Cuts off the spare room, which would otherwise end up in the result as trailing bytes.
    m_buffer.resize(m_position);
    m_position = 0;
    return std::move(m_buffer);
}

void BinaryWriterImpl::writeKey(const Key &key)
{
    if (const auto *i = std::get_if<std::uint32_t>(&key)) {
        writeByte(0);
        writeUint32(*i);
        return;
    }
    // The check stands before the type byte, so a refused key appends nothing here.
    checkKey(key);
    const auto &s = std::get<std::string>(key);
    writeByte(1);
    writeByte(static_cast<int>(s.size()));
    if (!s.empty()) {
        std::memcpy(reserve(s.size()), s.data(), s.size());
    }
}

std::uint32_t BinaryWriterImpl::writeFrame(const Frame &frame)
{
    // No string reaches this minimum, so a text value is copied into the buffer like any other.
    return writeFrame(frame, std::numeric_limits<std::size_t>::max());
}

std::uint32_t BinaryWriterImpl::writeFrame(const Frame &frame, std::size_t inPlaceMin)
{
    checkKey(frame.key);
    const std::size_t start = m_position;
    // Holds the place of the length, which is known only after key and value. It is filled in
    // later through start, since the buffer may have moved by then.
    reserve(4);
    writeKey(frame.key);
    std::span<const std::uint8_t> text;
    if (!frame.deleted) {
        const auto *s =
            frame.value.kind() == BoxValue::Kind::String ? &frame.value.as<std::string>() : nullptr;
        if (s != nullptr && s->size() >= inPlaceMin) {
            // The type byte and the count here, the text itself stays where it is.
            requireUtf8(*s);
            writeByte(4);
            writeCount(s->size());
            text = {reinterpret_cast<const std::uint8_t *>(s->data()), s->size()};
        } else {
            write(frame.value);
        }
    }
    // Includes the length field and the CRC. An integer key with a 1000-byte text left in place
    // gives 4 for the length, 5 for the key, 5 for type byte and count, 1000 for the text and 4
    // for the CRC: 1018.
    const std::size_t length = m_position - start + text.size() + 4;
    if (length > kMaxCount) {
        throw BurrowError("Cannot write, the frame for key \"" + keyToString(frame.key) +
                          "\" would be " + std::to_string(length) +
                          " bytes, at most 4294967295 allowed.");
    }
    putUint32(m_buffer.data() + start, static_cast<std::uint32_t>(length));
    // The length has to be filled in before this, because the CRC covers it too.
    std::uint32_t crc = crc32::compute({m_buffer.data() + start, m_position - start});
    if (!text.empty()) {
        // Carries the CRC on over the text as if it had been copied here. The position is recorded
        // before the CRC is written, because the text belongs ahead of those four bytes.
        crc = crc32::compute(text, crc);
        m_inPlace.push_back(InPlaceText{m_position, text});
        m_inPlaceBytes += text.size();
    }
    writeUint32(crc);
    return static_cast<std::uint32_t>(length);
}

} // namespace burrow
