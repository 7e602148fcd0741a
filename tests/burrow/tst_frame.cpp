/*
 * Checks the frame format from both directions: frames written to bytes must match known ones, and
 * bytes read back must give the same frames. The fixtures encode with a BinaryWriterImpl and
 * decode with forEachFrame, both over one adapter registry. Reading has three outcomes that the
 * tests keep apart: -1 for content that ends on a frame boundary, the start offset of the first
 * bad frame, or an exception when a frame is intact but its content cannot be read. The later
 * tests damage a generated file at each position and then load it into a Keystore.
 */
#include "binary/binary_reader_impl.h"
#include "binary/binary_writer_impl.h"
#include "crypto/crc32.h"
#include "keystore/frame_helper.h"
#include "keystore/keystore.h"
#include "store_test_support.h"
#include "test_values.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

using namespace burrow;
using burrow::testing::hex;
using burrow::testing::toHex;
using burrow::testing::withCrc;

namespace {

// Holds the registry that both directions share. The default adapters are registered in the
// constructor, so a derived fixture can already write frames in its SetUp.
class Frames : public ::testing::Test
{
protected:
    Frames() { registry.registerDefaultAdapters(); }

    // Writes all frames through one writer, so the result is laid out like a file, each frame
    // directly after the last. The bytes are copied out because the writer ends with this call.
    // Both toBytes() calls must view the same buffer for the iterator pair to be valid.
    std::vector<std::uint8_t> encode(const std::vector<Frame> &frames)
    {
        BinaryWriterImpl writer(registry);
        for (const Frame &f : frames) {
            (void)writer.writeFrame(f);
        }
        return {writer.toBytes().begin(), writer.toBytes().end()};
    }

    // Frames of the content in file order, and the recovery offset.
    std::pair<std::vector<Frame>, std::int64_t> read(std::span<const std::uint8_t> bytes)
    {
        std::vector<Frame> frames;
        // The callback receives frames one by one, so those before a bad frame are kept even when
        // an offset is returned. If reading throws, the collected frames are lost with this call.
        const std::int64_t offset =
            forEachFrame(bytes, registry, [&](Frame &&f) { frames.push_back(std::move(f)); });
        return {frames, offset};
    }

    TypeRegistryImpl registry;
};

// Compares the project's CRC with a published check value and with zlib, which is an independent
// implementation of the same polynomial.
TEST(Crc32, matchesTheCheckValueAndZlib)
{
    const std::string check = "123456789";
    EXPECT_EQ(crc32::compute({reinterpret_cast<const std::uint8_t *>(check.data()), check.size()}),
              0xCBF43926u);
    EXPECT_EQ(crc32::compute({}), 0u);

    // The fixed seed gives the same bytes on each run, so a failing start and length can be
    // reproduced.
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(4096);
    for (auto &b : data) {
        b = static_cast<std::uint8_t>(random());
    }
    // Every length up to a few blocks, from unaligned starts, and continued.
    for (std::size_t start = 0; start < 9; ++start) {
        for (std::size_t length = 0; length < 300; ++length) {
            // The largest range ends at 8 + 299 = 307, well inside the 4096 bytes, so subspan
            // stays within its bounds.
            const auto part = std::span(data).subspan(start, length);
            ASSERT_EQ(crc32::compute(part), ::crc32(0, part.data(), static_cast<uInt>(part.size())))
                << start << "+" << length;
        }
    }
    // A CRC passed as the second argument continues the sum: the first 1000 bytes, then the other
    // 3096, must give the value of all 4096 in one call.
    const auto whole = crc32::compute(data);
    EXPECT_EQ(
        crc32::compute(std::span(data).subspan(1000), crc32::compute(std::span(data).first(1000))),
        whole);
}

TEST_F(Frames, goldenBytes)
{
    // Lengths are little-endian and count the whole frame. The first case is 4 length bytes, key
    // type 01, text length 01, the letter 61, value type 01, 8 bytes of the double 1.0 and 4 CRC
    // bytes: 20, or 0x14. An integer key takes type 00 and 4 bytes. A deletion ends after its key
    // with no value type, so deleting "a" takes 11 bytes, while a null value still takes one byte.
    const std::vector<std::pair<Frame, std::string>> cases = {
        {Frame::put(std::string("a"), BoxValue(1)),
         "14 00 00 00 01 01 61 01 00 00 00 00 00 00 F0 3F 6E 1D 02 0F"},
        {Frame::put(std::uint32_t(7), BoxValue()), "0E 00 00 00 00 07 00 00 00 00 D5 84 63 4F"},
        {Frame::deletion(std::string("a")), "0B 00 00 00 01 01 61 3C 81 07 BD"},
        {Frame::deletion(std::string("")), "0A 00 00 00 01 00 84 B3 42 09"},
        {Frame::put(std::uint32_t(4294967295u), BoxValue(true)),
         "0F 00 00 00 00 FF FF FF FF 03 01 23 78 68 EA"},
    };
    for (const auto &[frame, golden] : cases) {
        BinaryWriterImpl writer(registry);
        const std::uint32_t length = writer.writeFrame(frame);
        const std::vector<std::uint8_t> bytes(writer.toBytes().begin(), writer.toBytes().end());
        EXPECT_EQ(toHex(bytes), golden);
        EXPECT_EQ(length, bytes.size());

        const auto [frames, offset] = read(bytes);
        ASSERT_EQ(frames.size(), 1u) << golden;
        EXPECT_EQ(offset, -1);
        // The frame in the table was made before writing and has no length yet, so the length the
        // writer returned is filled in before comparing.
        Frame expected = frame;
        expected.length = length;
        EXPECT_EQ(frames[0], expected) << frames[0].toString();
        EXPECT_EQ(frames[0].offset, 0);
    }
}

// Long texts left in their frames and written between the encoded bytes give exactly the bytes
// of frames encoded whole, CRCs included.
TEST_F(Frames, inPlaceTextsGiveTheSameBytes)
{
    // The threshold used below is 100 bytes, so the text of 99 stays inline and the one of 100 is
    // left out. The text of 500 sits inside a list and is encoded normally, which leaves three
    // texts. The frames must outlive the writer's use of them, since the texts stay in them.
    const std::vector<Frame> frames = {
        Frame::put(std::string("short"), BoxValue(std::string(99, 's'))),
        Frame::put(std::string("long"), BoxValue(std::string(100, 'l'))),
        Frame::deletion(std::string("gone")),
        Frame::put(std::uint32_t(3), BoxValue(std::string(5000, 'x'))),
        Frame::put(std::uint32_t(4), BoxValue(BoxList{std::string(500, 'n')})),
        Frame::put(std::string("last"), BoxValue(std::string(150, 'z'))),
    };
    BinaryWriterImpl writer(registry);
    std::vector<std::uint32_t> lengths;
    for (const Frame &frame : frames) {
        lengths.push_back(writer.writeFrame(frame, 100));
    }
    ASSERT_EQ(writer.inPlaceTexts().size(), 3u);
    EXPECT_EQ(writer.inPlaceBytes(), 100u + 5000u + 150u);
    std::vector<std::uint8_t> assembled;
    std::size_t from = 0;
    const auto bytes = writer.toBytes();
    // Each text belongs just before position `at` of the encoded bytes. The positions count only
    // encoded bytes, not texts already inserted, and must ascend for this merge to work. The bytes
    // after the last text, at least its CRC, are appended after the loop.
    for (const auto &text : writer.inPlaceTexts()) {
        assembled.insert(assembled.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                         bytes.begin() + static_cast<std::ptrdiff_t>(text.at));
        assembled.insert(assembled.end(), text.bytes.begin(), text.bytes.end());
        from = text.at;
    }
    assembled.insert(assembled.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.end());
    EXPECT_EQ(assembled, encode(frames));
    // The binding named read hides the method within its own initializer, hence the explicit this.
    const auto [read, offset] = this->read(assembled);
    EXPECT_EQ(offset, -1);
    ASSERT_EQ(read.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The returned length must include the text left out of the buffer, as it is the length
        // stored in the frame.
        EXPECT_EQ(read[i].length, lengths[i]);
    }

    // Text that is not UTF-8 is refused in place too.
    BinaryWriterImpl refusing(registry);
    // The byte FF occurs nowhere in valid UTF-8, and 200 bytes are over the threshold, so this
    // takes the in-place path.
    EXPECT_THROW((void)refusing.writeFrame(
                     Frame::put(std::uint32_t(1), BoxValue(std::string(200, '\xFF'))), 100),
                 BurrowError);
}

// The seed files of the fuzzer are frames written by earlier versions: every one reads whole,
// CRCs included, and writes back to the same bytes.
TEST_F(Frames, goldenSeedFilesReadWholeAndWriteBackTheSame)
{
    const char *source = std::getenv("LW_SOURCE_DIR");
    // A path cannot be built from a null pointer, so an unset variable becomes an empty string
    // here and the check below skips the test.
    const auto seeds = std::filesystem::path(source ? source : "") / "src/burrow/fuzz/seeds";
    if (source == nullptr || !std::filesystem::is_directory(seeds)) {
        GTEST_SKIP() << "no source folder";
    }
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(seeds)) {
        const auto bytes = burrow::testing::readBytes(entry.path());
        const auto [frames, offset] = read(bytes);
        EXPECT_EQ(offset, -1) << entry.path();
        EXPECT_FALSE(frames.empty()) << entry.path();
        // Comparing whole files also catches bytes that reading would skip, such as extra ones
        // before a CRC.
        EXPECT_EQ(encode(frames), bytes) << entry.path();
        ++files;
    }
    // Without a minimum count, an empty seed folder would pass with nothing checked.
    EXPECT_GE(files, 6);
}

TEST_F(Frames, printedForms)
{
    Frame put = Frame::put(std::string("a"), BoxValue(1));
    put.length = 20;
    put.offset = 0;
    EXPECT_EQ(put.toString(), "Frame(key: a, value: 1, length: 20, offset: 0)");
    Frame del = Frame::deletion(std::uint32_t(7));
    del.length = 14;
    EXPECT_EQ(del.toString(), "Frame.deleted(key: 7, length: 14)");
}

TEST_F(Frames, bytesBetweenValueAndCrcAreSkipped)
{
    // Key 7, value null, then two extra bytes inside the frame.
    auto bytes = withCrc(hex("10 00 00 00 00 07 00 00 00 00 AA BB"));
    // A normal frame follows the padded one, to show that reading moves on by the stored length,
    // 16, and not by the 14 bytes that key, value and CRC account for.
    const auto tail = encode({Frame::deletion(std::string("a"))});
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const auto [frames, offset] = read(bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].length, 16u);
    EXPECT_TRUE(frames[0].value.isNull());
    EXPECT_TRUE(frames[1].deleted);
    EXPECT_EQ(frames[1].offset, 16);
    EXPECT_EQ(offset, -1);
}

// withCrc completes each frame so that its length and CRC agree. The failure then lies in the
// content, which must throw instead of being reported as a recovery offset.
TEST_F(Frames, intactFramesWithUnreadableContentThrow)
{
    // Length 8: no room for a key. Length 9 with key type 2. A value that
    // needs more bytes than the frame holds (it must not read into the CRC).
    EXPECT_THROW(read(withCrc(hex("08 00 00 00"))), RangeError);
    EXPECT_THROW(read(withCrc(hex("09 00 00 00 02"))), BurrowError);
    // Of the 16 bytes, 4 are length, 5 key, 1 value type and 4 CRC, which leaves 2 for a number
    // that needs 8.
    EXPECT_THROW(read(withCrc(hex("10 00 00 00 00 01 00 00 00 01 00 00"))), RangeError);
    EXPECT_THROW(read(withCrc(hex("0E 00 00 00 00 01 00 00 00 0D"))), BurrowError);
}

TEST_F(Frames, emptyFileAndStrayTail)
{
    EXPECT_EQ(read({}).second, -1);
    const auto golden = hex("14 00 00 00 01 01 61 01 00 00 00 00 00 00 F0 3F 6E 1D 02 0F");
    // One to three bytes cannot hold a length field, so the tail is a bad frame starting at 20,
    // the end of the whole one.
    for (std::size_t stray = 1; stray <= 3; ++stray) {
        auto bytes = golden;
        bytes.resize(bytes.size() + stray, 0x00);
        const auto [frames, offset] = read(bytes);
        EXPECT_EQ(frames.size(), 1u);
        EXPECT_EQ(offset, 20);
    }
    // Length fields below 8 and beyond the end are bad frames, not errors.
    EXPECT_EQ(read(hex("07 00 00 00 00 00 00 00")).second, 0);
    EXPECT_EQ(read(hex("FF FF FF FF 00 00 00 00")).second, 0);
}

// A file of about twenty frames of all kinds.
class FrameFile : public Frames
{
protected:
    // Every fifth frame from index 3 is a deletion, of "k" at 3 and 13 and of the empty key at 8
    // and 18. The others alternate between integer keys at odd indexes and generated texts at even
    // ones.
    void SetUp() override
    {
        burrow::testing::ValueGenerator generator(42);
        for (int i = 0; i < 20; ++i) {
            Frame frame = i % 5 == 3 ? Frame::deletion(std::string(i % 2 ? "k" : ""))
                                     : Frame::put(i % 2 ? Key(std::uint32_t(i * 1000003))
                                                        : Key(generator.text()),
                                                  generator.value());
            BinaryWriterImpl writer(registry);
            frame.length = writer.writeFrame(frame);
            // The offset must be taken before the bytes are appended, since it is where this frame
            // starts.
            frame.offset = static_cast<std::int64_t>(bytes.size());
            bytes.insert(bytes.end(), writer.toBytes().begin(), writer.toBytes().end());
            frames.push_back(frame);
        }
    }

    std::vector<std::uint8_t> bytes;
    std::vector<Frame> frames;
};

TEST_F(FrameFile, everyTruncationKeepsExactlyTheWholeFrames)
{
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        const auto [read, offset] = this->read(std::span(bytes).first(cut));
        // Counts the frames that end at or before the cut. Frames of 20 and 14 bytes cut at 33
        // would give one whole frame and a recovery offset of 20.
        std::size_t whole = 0;
        while (whole < frames.size() &&
               static_cast<std::size_t>(frames[whole].offset + frames[whole].length) <= cut) {
            ++whole;
        }
        ASSERT_EQ(read.size(), whole) << "cut at " << cut;
        for (std::size_t i = 0; i < whole; ++i) {
            ASSERT_EQ(read[i], frames[i]);
            ASSERT_EQ(read[i].offset, frames[i].offset);
        }
        // The size check comes first, because frames[whole] does not exist once all frames fit.
        const bool atBoundary =
            whole == frames.size() || static_cast<std::size_t>(frames[whole].offset) == cut;
        ASSERT_EQ(offset, atBoundary ? -1 : frames[whole].offset) << "cut at " << cut;
    }
}

TEST_F(FrameFile, everyBitFlipKeepsTheIntactPrefix)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Finds the frame that holds byte i. The loop needs no bound, as the last frame ends at
        // bytes.size() and i is below that.
        std::size_t hit = 0;
        while (static_cast<std::size_t>(frames[hit].offset + frames[hit].length) <= i) {
            ++hit;
        }
        for (int bit = 0; bit < 8; ++bit) {
            auto damaged = bytes;
            damaged[i] ^= static_cast<std::uint8_t>(1 << bit);
            std::vector<Frame> read;
            // Starts at a value that is neither -1 nor a possible offset, so it cannot be mistaken
            // for a result.
            std::int64_t offset = -2;
            try {
                offset = forEachFrame(damaged, registry,
                                      [&](Frame &&f) { read.push_back(std::move(f)); });
            } catch (const BurrowException &e) {
                FAIL() << "byte " << i << " bit " << bit << ": " << e.what();
            }
            // A flipped length field can still frame the file's later bytes
            // as garbage; whatever survives starts with the frames before.
            ASSERT_GE(read.size(), hit) << "byte " << i << " bit " << bit;
            // The lower bound asserted above keeps read[k] within range here.
            for (std::size_t k = 0; k < hit; ++k) {
                ASSERT_EQ(read[k], frames[k]);
            }
            // A CRC-32 detects any single flipped bit within the bytes it covers. A flipped length
            // moves the place where the CRC is looked for, so there the check relies on the bytes
            // found not matching by chance.
            ASSERT_EQ(read.size(), hit) << "byte " << i << " bit " << bit;
            ASSERT_EQ(offset, frames[hit].offset);
        }
    }
}

// Loading must stay silent: a subscriber added beforehand sees no events, although the index
// fills.
TEST_F(FrameFile, loadingFillsTheKeystore)
{
    Keystore keystore;
    int events = 0;
    keystore.notifier().subscribe([&](const BoxEvent &) { ++events; });
    EXPECT_EQ(framesFromBytes(bytes, keystore, registry), -1);
    EXPECT_EQ(events, 0);

    std::map<Key, Frame, KeyLess> model;
    std::size_t overtaken = 0;
    for (const Frame &f : frames) {
        // Counts frames that lost their effect: a put over a live key adds one, and so does a
        // deletion of a live key, while deleting an absent key adds none. The lookup must come
        // before the put is stored, or each put would count itself.
        overtaken += f.deleted ? model.erase(f.key) : model.contains(f.key);
        if (!f.deleted) {
            model.insert_or_assign(f.key, f);
        }
    }
    ASSERT_EQ(keystore.length(), model.size());
    EXPECT_EQ(keystore.deletedEntries(), overtaken);
    std::size_t i = 0;
    for (const auto &[key, frame] : model) {
        EXPECT_EQ(keystore.getKeys()[i], key);
        EXPECT_EQ(keystore.frames()[i], frame);
        ++i;
    }
}

// A refused key must throw before any byte reaches the buffer, or a half-written frame would stay
// in it. The second key is the lead byte of a two-byte UTF-8 sequence without its second byte.
TEST_F(Frames, keysTheFormatCannotHoldAreRefusedBeforeWriting)
{
    const std::vector<std::pair<Key, std::string>> cases = {
        {Key(std::string(256, 'x')),
         "BurrowError: String key is too long: 256 UTF-8 bytes, at most 255 allowed."},
        {Key(std::string("\xC3")), "BurrowError: String key is not valid UTF-8."},
    };
    for (const auto &[key, message] : cases) {
        BinaryWriterImpl writer(registry);
        try {
            (void)writer.writeFrame(Frame::put(key, BoxValue(1)));
            ADD_FAILURE() << "no error";
        } catch (const BurrowError &e) {
            EXPECT_STREQ(e.what(), message.c_str());
        }
        EXPECT_EQ(writer.size(), 0u);
    }
    // 255 is the largest length that fits the single length byte of a text key, so it must survive
    // a round trip.
    const auto longest = encode({Frame::put(std::string(255, 'x'), BoxValue())});
    EXPECT_EQ(read(longest).first.at(0).key, Key(std::string(255, 'x')));

    // Integer keys are unsigned 32-bit, so 4294967295 is the last one accepted and its successor
    // must throw instead of wrapping to 0.
    EXPECT_EQ(keyFromInt(4294967295ll), Key(std::uint32_t(4294967295u)));
    EXPECT_THROW(keyFromInt(4294967296ll), BurrowError);
    EXPECT_THROW(keyFromInt(-1), BurrowError);
}

} // namespace
