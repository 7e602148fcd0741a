#pragma once

#include "binary/frame.h"
#include "burrow/binary_reader.h"
#include "registry/type_registry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace burrow {

// Reads values and frames from a byte range that the caller keeps alive for
// the reader's lifetime. Never reads past the current limit, and never
// reserves more elements than the remaining bytes could hold.
class BinaryReaderImpl final : public BinaryReader
{
public:
    BinaryReaderImpl(std::span<const std::uint8_t> bytes, const TypeRegistry &registry);
    // The reader keeps a view: a temporary buffer would be gone at once.
    BinaryReaderImpl(std::vector<std::uint8_t> &&, const TypeRegistry &) = delete;

    std::size_t availableBytes() const override { return m_limit - m_position; }
    std::size_t usedBytes() const override { return m_position; }
    void skip(std::size_t count) override;
    std::uint8_t readByte() override;
    std::uint32_t readUint32() override;
    std::int64_t readInt() override;
    double readDouble() override;
    bool readBool() override;
    std::string readString() override;
    std::string readString(std::size_t byteCount) override;
    ByteList readByteList() override;
    IntList readIntList() override;
    DoubleList readDoubleList() override;
    BoolList readBoolList() override;
    StringList readStringList() override;
    BoxList readList() override;
    BoxMap readMap() override;
    BurrowList readBurrowList() override;
    BoxValue read() override;

    // The frame at the current position, with that position as its offset,
    // or nullopt when the bytes there are no intact frame (short tail, length
    // below 8 or beyond the end, CRC mismatch); callers must not rely on the
    // position after that. A CRC-valid frame whose key or value cannot be read throws.
    std::optional<Frame> readFrame();
    Key readKey();

    std::size_t position() const { return m_position; }
    std::size_t length() const { return m_bytes.size(); }
    // Sets the limit to position + count; RangeError beyond the current limit.
    void limitAvailableBytes(std::size_t count);
    void resetLimit() { m_limit = m_bytes.size(); }

private:
    const std::uint8_t *take(std::size_t count);
    std::size_t readCount(std::size_t minBytesPerElement);

    std::span<const std::uint8_t> m_bytes;
    const TypeRegistry &m_registry;
    std::size_t m_limit;
    std::size_t m_position = 0;
    int m_depth = 0;
};

} // namespace burrow
