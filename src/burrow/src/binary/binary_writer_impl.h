#pragma once

#include "binary/frame.h"
#include "burrow/binary_writer.h"
#include "registry/type_registry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace burrow {

// A growable byte buffer that writes values and frames. The buffer grows by
// powers of two to at least twice what is needed, and never shrinks. A write
// that fails leaves the bytes written so far; the caller drops the writer.
class BinaryWriterImpl final : public BinaryWriter
{
public:
    explicit BinaryWriterImpl(const TypeRegistry &registry, std::size_t initialCapacity = 4096);

    void writeByte(int byte) override;
    void writeUint32(std::uint32_t value) override;
    void writeInt(std::int64_t value) override;
    void writeDouble(double value) override;
    void writeBool(bool value) override;
    void writeString(std::string_view value, bool writeByteCount = true) override;
    void writeByteList(std::span<const std::uint8_t> bytes) override;
    void writeIntList(const IntList &list) override;
    void writeDoubleList(const DoubleList &list) override;
    void writeBoolList(const BoolList &list) override;
    void writeStringList(const StringList &list) override;
    void writeList(const BoxList &list) override;
    void writeMap(const BoxMap &map) override;
    void writeBurrowList(const BurrowList &list) override;
    void write(const BoxValue &value) override;
    std::span<const std::uint8_t> toBytes() const override;
    // The bytes written, taken out of the writer without a copy.
    [[nodiscard]] std::vector<std::uint8_t> takeBytes() &&;

    // Appends one frame and returns its length. Throws BurrowError, before
    // anything is appended for the key, when the key cannot be stored, and
    // after the partial frame when the value cannot be; the writer is then
    // dropped by its caller.
    [[nodiscard]] std::uint32_t writeFrame(const Frame &frame);

    // A text that belongs in the frames between toBytes()[0, at) and the rest (after the texts
    // recorded before it), left where it is instead of being copied.
    struct InPlaceText
    {
        std::size_t at;
        std::span<const std::uint8_t> bytes;
    };
    // As writeFrame(frame), except that a text value of at least inPlaceMin bytes is not
    // copied: it is recorded in inPlaceTexts() and must stay alive, unchanged, until the
    // frames are written. Its CRC is computed here.
    [[nodiscard]] std::uint32_t writeFrame(const Frame &frame, std::size_t inPlaceMin);
    const std::vector<InPlaceText> &inPlaceTexts() const { return m_inPlace; }
    // The bytes of all in-place texts.
    std::size_t inPlaceBytes() const { return m_inPlaceBytes; }
    // The key type byte and the key.
    void writeKey(const Key &key);

    std::size_t size() const { return m_position; }
    std::size_t capacityForTesting() const { return m_buffer.size(); }

private:
    void ensureFree(std::size_t count);
    std::uint8_t *reserve(std::size_t count);
    void writeCount(std::size_t count);

    const TypeRegistry &m_registry;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_position = 0;
    int m_depth = 0;
    std::vector<InPlaceText> m_inPlace;
    std::size_t m_inPlaceBytes = 0;
};

} // namespace burrow
