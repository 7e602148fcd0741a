/*
 * Walks a byte buffer frame by frame until it ends or a frame fails to read, and can apply the
 * frames to a keystore, where a later frame overrides an earlier one with the same key.
 */
#include "keystore/frame_helper.h"

#include "binary/binary_reader_impl.h"

namespace burrow {

std::int64_t forEachFrame(std::span<const std::uint8_t> bytes, const TypeRegistry &registry,
                          const std::function<void(Frame &&)> &onFrame)
{
    BinaryReaderImpl reader(bytes, registry);
    while (reader.position() < reader.length()) {
        // Saved before the read so that a failure reports the frame's first byte.
        const std::size_t start = reader.position();
        std::optional<Frame> frame = reader.readFrame();
        if (!frame) {
            return static_cast<std::int64_t>(start);
        }
        onFrame(std::move(*frame));
    }
    return -1;
}

std::int64_t framesFromBytes(std::span<const std::uint8_t> bytes, Keystore &keystore,
                             const TypeRegistry &registry)
{
    return forEachFrame(bytes, registry,
                        [&keystore](Frame &&frame) { keystore.insert(std::move(frame), false); });
}

} // namespace burrow
