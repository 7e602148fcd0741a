// libFuzzer target over the data-file reader: framesFromBytes into a
// keystore, and a bare value read. Anything a reader accepts must write back
// and read again to the same bytes.
//
// CI runs it a fixed number of times (ctest -R tst_burrow_fuzz_frames, which
// builds it in <build>/fuzz/burrow). To run it longer from that build:
//     mkdir -p corpus
//     <build>/fuzz/burrow/burrow_fuzz_frames -max_total_time=600 corpus \
//         src/burrow/fuzz/seeds
// A crash leaves its input in crash-*; rerun one with the file as argument.

#include "binary/binary_reader_impl.h"
#include "binary/binary_writer_impl.h"
#include "burrow/burrow_error.h"
#include "keystore/frame_helper.h"
#include "keystore/keystore.h"
#include "registry/type_registry.h"

#include <cstdlib>
#include <vector>

namespace {

using namespace burrow;

// An application record whose fields are complete values, as the ledger's
// entry record has: it lets hostile input nest through adapters too.
struct FieldRecord
{
    std::vector<std::pair<int, BoxValue>> fields;
};

class FieldRecordAdapter final : public TypeAdapter<FieldRecord>
{
public:
    int typeId() const override { return 1; }
    FieldRecord read(BinaryReader &reader) const override
    {
        FieldRecord record;
        const int count = reader.readByte();
        for (int i = 0; i < count; ++i) {
            const int index = reader.readByte();
            record.fields.emplace_back(index, reader.read());
        }
        return record;
    }
    void write(BinaryWriter &writer, const FieldRecord &record) const override
    {
        writer.writeByte(static_cast<int>(record.fields.size()));
        for (const auto &[index, value] : record.fields) {
            writer.writeByte(index);
            writer.write(value);
        }
    }
};

const TypeRegistryImpl &registry()
{
    static const TypeRegistryImpl instance = [] {
        TypeRegistryImpl r;
        r.registerDefaultAdapters();
        r.registerAdapter(FieldRecordAdapter());
        return r;
    }();
    return instance;
}

std::vector<std::uint8_t> encodeFrame(const Frame &frame)
{
    BinaryWriterImpl writer(registry());
    (void)writer.writeFrame(frame);
    return {writer.toBytes().begin(), writer.toBytes().end()};
}

void checkFrameRoundTrip(const Frame &frame)
{
    const auto once = encodeFrame(frame);
    std::vector<Frame> again;
    const auto offset = forEachFrame(once, registry(), [&](Frame &&f) { again.push_back(f); });
    if (offset != -1 || again.size() != 1 || encodeFrame(again[0]) != once) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        Keystore keystore;
        const std::int64_t offset = framesFromBytes(bytes, keystore, registry());
        if (offset < -1 || offset > static_cast<std::int64_t>(size)) {
            std::abort();
        }
        for (const Frame &frame : keystore.frames()) {
            checkFrameRoundTrip(frame);
        }
    } catch (const BurrowException &) {
        // A CRC-valid frame with unreadable content: refused, as it should be.
    }
    try {
        BinaryReaderImpl reader(bytes, registry());
        const BoxValue value = reader.read();
        checkFrameRoundTrip(Frame::put(Key(std::uint32_t(0)), value));
    } catch (const BurrowException &) {
    }
    return 0;
}
