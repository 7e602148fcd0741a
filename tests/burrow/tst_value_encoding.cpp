/*
 * Checks the binary form of box values: exact bytes for known values, round trips, and the errors
 * for input or values that the format refuses. Most tests go through the fixture, whose encode()
 * and decode() run a fresh writer or reader against the fixture's registry. Record types need
 * their adapter registered there before either call, since the registry maps a value's type to an
 * id when writing and the id back to an adapter when reading. Other tests use the writer or
 * registry directly, or cover error texts and the resolving of box lists. Expected bytes are
 * spelled out in hex, so a change of the stored format shows up here.
 */
#include "binary/binary_reader_impl.h"
#include "binary/binary_writer_impl.h"
#include "burrow/burrow_error.h"
#include "registry/type_registry.h"
#include "test_values.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace burrow;
using burrow::testing::hex;
using burrow::testing::toHex;

namespace {

// Sample record for adapter tests. The anonymous namespace is part of its printed type name, which
// writerRefusesWhatTheFormatCannotHold compares, so moving or renaming it changes that expected
// text.
struct Point
{
    int x = 0;
    int y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

// Stores a Point as two numbers with no count or field names between them. Only the order tells x
// from y, so read() and write() must keep the same one.
class PointAdapter final : public TypeAdapter<Point>
{
public:
    // Record ids are shifted by 32 in the stored form: 5 becomes 37, the byte 25 in hex.
    int typeId() const override { return 5; }
    Point read(BinaryReader &reader) const override
    {
        Point p;
        p.x = static_cast<int>(reader.readInt());
        p.y = static_cast<int>(reader.readInt());
        return p;
    }
    void write(BinaryWriter &writer, const Point &p) const override
    {
        writer.writeInt(p.x);
        writer.writeInt(p.y);
    }
};

// Reads nested values through read(), as a record of several fields does.
struct Wrapper
{
    BoxValue inner;
};

// Adds no bytes of its own beyond the type id that precedes it, so a run of 0x26 bytes (6 + 32 =
// 38) is a chain of wrappers, each holding the next. deepNestingIsRefusedBothWays builds its input
// from that.
class WrapperAdapter final : public TypeAdapter<Wrapper>
{
public:
    int typeId() const override { return 6; }
    Wrapper read(BinaryReader &reader) const override { return Wrapper{reader.read()}; }
    void write(BinaryWriter &writer, const Wrapper &w) const override { writer.write(w.inner); }
};

// Googletest builds a new fixture object for each test, so an adapter registered in one test is
// unknown in the next.
class ValueEncoding : public ::testing::Test
{
protected:
    ValueEncoding() { registry.registerDefaultAdapters(); }

    // The bytes are copied into a vector because the writer is gone when the function returns.
    std::vector<std::uint8_t> encode(const BoxValue &value)
    {
        BinaryWriterImpl writer(registry);
        writer.write(value);
        auto bytes = writer.toBytes();
        return {bytes.begin(), bytes.end()};
    }

    // Reads one value and expects it to use up the input. A reader that stopped early could still
    // return an equal value, and leftover bytes would then go unnoticed.
    BoxValue decode(const std::vector<std::uint8_t> &bytes)
    {
        BinaryReaderImpl reader(bytes, registry);
        BoxValue value = reader.read();
        EXPECT_EQ(reader.availableBytes(), 0u) << "value did not use all its bytes";
        return value;
    }

    TypeRegistryImpl registry;
};

// Runs f and returns the what() text of an exception of type E, class name prefix included. An
// exception of another type passes through and fails the test, while a run without error gives a
// text that matches no expected message.
template<class E, class F> std::string errorText(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.what();
    }
    return "<no error>";
}

TEST_F(ValueEncoding, knownEncodings)
{
    // A type byte comes first, then little-endian data. "abc" is 04, the four-byte length 03 00 00
    // 00, then 61 62 63. Integers are stored as doubles under type 1 and other numbers under type
    // 2. In the box list, 02 00 00 00 counts the keys, 03 is the one-byte length of "Box", 00
    // marks the integer key 7, and 01 01 61 is a string key of length one.
    const std::vector<std::pair<BoxValue, std::string>> cases = {
        {BoxValue(), "00"},
        {BoxValue(1), "01 00 00 00 00 00 00 F0 3F"},
        {BoxValue(-2.5), "02 00 00 00 00 00 00 04 C0"},
        {BoxValue(true), "03 01"},
        {BoxValue("abc"), "04 03 00 00 00 61 62 63"},
        {BoxValue(""), "04 00 00 00 00"},
        {BoxValue(ByteList{1, 255}), "05 02 00 00 00 01 FF"},
        {BoxValue(IntList{1, 2, 3}),
         "06 03 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 00 00 00 00 00 00 08 40"},
        {BoxValue(BoolList{true, false}), "08 02 00 00 00 01 00"},
        {BoxValue(StringList{"a"}), "09 01 00 00 00 01 00 00 00 61"},
        // A list of any kind holding integers keeps its kind: type 10.
        {BoxValue(BoxList{1, 2, 3}), "0A 03 00 00 00 01 00 00 00 00 00 00 F0 3F 01 00 00 00 00 00 "
                                     "00 00 40 01 00 00 00 00 00 00 08 40"},
        {BoxValue(BoxMap{{"k", BoxValue()}}), "0B 01 00 00 00 04 01 00 00 00 6B 00"},
        {BoxValue(BurrowList("Box", {Key(std::uint32_t(7)), Key(std::string("a"))})),
         "0C 02 00 00 00 03 42 6F 78 00 07 00 00 00 01 01 61"},
        {BoxValue(DateTimeWithoutTZ{1000}), "10 00 00 00 00 00 40 8F 40"},
        {BoxValue(DateTime{1000, true}), "12 00 00 00 00 00 40 8F 40 01"},
        {BoxValue(BigInt::parse("-12")), "11 03 2D 31 32"},
        {BoxValue::record(Point{1, 2}), ""}, // filled in below, needs the adapter
    };
    // Must come before the loop: encoding the Point without its adapter throws.
    registry.registerAdapter(PointAdapter());
    for (const auto &[value, expected] : cases) {
        // An empty expectation marks the Point row. Its bytes are 25, then x = 1 and y = 2 as
        // doubles.
        if (expected.empty()) {
            EXPECT_EQ(toHex(encode(value)), "25 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40");
        } else {
            EXPECT_EQ(toHex(encode(value)), expected) << value.toString();
        }
        EXPECT_EQ(decode(encode(value)), value) << value.toString();
    }
}

TEST_F(ValueEncoding, randomValueTreesRoundTrip)
{
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        burrow::testing::ValueGenerator generator(seed);
        const BoxValue value = generator.value();
        const auto bytes = encode(value);
        const BoxValue back = decode(bytes);
        // The seed goes into the failure text so that the failing tree can be generated again.
        ASSERT_EQ(back, value) << "seed " << seed << ": " << value.toString();
        // Encoding the decoded value again also catches differences that the equality of values
        // might not see.
        ASSERT_EQ(encode(back), bytes) << "seed " << seed;
    }
}

// Keys go in from 20 down to 1, so neither sorting nor appending a replaced key would pass:
// sorting would put 1 first, and appending would move 20 to the end.
TEST_F(ValueEncoding, mapKeepsInsertionOrderAndReplacesInPlace)
{
    BoxMap map;
    for (int i = 20; i > 0; --i) {
        map.set(BoxValue(i), BoxValue("v" + std::to_string(i)));
    }
    map.set(BoxValue(20), BoxValue("again"));
    const BoxValue back = decode(encode(BoxValue(map)));
    std::vector<std::int64_t> order;
    for (const auto &[k, v] : back.asMap()) {
        order.push_back(k.asInt());
    }
    ASSERT_EQ(order.size(), 20u);
    EXPECT_EQ(order.front(), 20);
    EXPECT_EQ(order.back(), 1);
    EXPECT_EQ(*back.asMap().find(BoxValue(20)), BoxValue("again"));
}

// Integers are stored as doubles, so readInt() has to turn any finite double into 64 bits. It cuts
// towards zero (-2.7 gives -2) and clamps what is out of range. The last literal rounds to 2^63,
// one more than the largest int64, so it must clamp too.
TEST_F(ValueEncoding, integerConversions)
{
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {-2.7, -2},
        {2.7, 2},
        {9007199254740993.0, 9007199254740992}, // above 2^53: rounded
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
        {9223372036854775807.0, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto &[stored, expected] : cases) {
        BinaryWriterImpl writer(registry);
        // Writes the bare double without a type byte, which is what readInt() expects.
        writer.writeDouble(stored);
        BinaryReaderImpl reader(writer.toBytes(), registry);
        EXPECT_EQ(reader.readInt(), expected) << stored;
    }
    // The loss happens on writing here: 2^53 + 1 has no double of its own and becomes 2^53.
    EXPECT_EQ(decode(encode(BoxValue(std::int64_t(9007199254740993)))).asInt(), 9007199254740992);
}

// The class name in each text shows which error type was thrown. An unknown id is reported as
// stored, with the shift: the byte 21 gives 33, not 1. Text must be valid UTF-8, and the row with
// 04 05 announces five bytes but holds one.
TEST_F(ValueEncoding, readErrors)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0D", "BurrowError: Cannot read, unknown typeId: 13. Did you forget to register an "
               "adapter?"},
        {"21 00", "BurrowError: Cannot read, unknown typeId: 33. Did you forget to register an "
                  "adapter?"},
        {"", "RangeError: Not enough bytes available."},
        {"01 00 00", "RangeError: Not enough bytes available."},
        {"04 05 00 00 00 61", "RangeError: Not enough bytes available."},
        {"04 02 00 00 00 C3 28", "FormatException: Invalid UTF-8 byte sequence."},
        {"04 03 00 00 00 ED A0 80", "FormatException: Invalid UTF-8 byte sequence."}, // surrogate
        {"04 02 00 00 00 C0 80", "FormatException: Invalid UTF-8 byte sequence."},    // overlong
        {"01 00 00 00 00 00 00 F0 7F", "FormatException: Cannot convert Infinity to an integer."},
        {"01 00 00 00 00 00 00 F8 7F", "FormatException: Cannot convert NaN to an integer."},
        {"10 00 00 00 00 00 00 F8 7F", "FormatException: Cannot convert NaN to an integer."},
        // 8.64e15 + 1 ms
        {"12 01 00 DC C2 08 B2 3E 43 00",
         "RangeError: DateTime is outside valid range: 8640000000000001"},
        {"11 02 31 41", "FormatException: Could not parse BigInt: \"1A\""},
        {"0C 01 00 00 00 00 02 00", "BurrowError: Unsupported key type. Frame might be corrupted."},
    };
    for (const auto &[bytes, expected] : cases) {
        EXPECT_EQ(errorText<BurrowException>([&] {
                      const auto data = hex(bytes);
                      BinaryReaderImpl reader(data, registry);
                      reader.read();
                  }),
                  expected)
            << bytes;
    }
}

TEST_F(ValueEncoding, hostileCountsFailWithoutHugeAllocations)
{
    // Each announces 4294967295 elements in a few bytes; the reader must stop
    // at the end of the input instead of reserving room for them.
    for (const char *bytes : {"05 FF FF FF FF", "06 FF FF FF FF", "07 FF FF FF FF 00",
                              "08 FF FF FF FF", "09 FF FF FF FF", "0A FF FF FF FF 00",
                              "0B FF FF FF FF 00 00", "0C FF FF FF FF 00 00 00 00 00 00"}) {
        // Some rows hold one complete element after the count, so the reader gets past the first
        // before the input ends. In the 0C row the six zero bytes are an empty box name and one
        // integer key.
        EXPECT_EQ(errorText<BurrowException>([&] {
                      const auto data = hex(bytes);
                      BinaryReaderImpl reader(data, registry);
                      reader.read();
                  }),
                  "RangeError: Not enough bytes available.")
            << bytes;
    }
}

TEST_F(ValueEncoding, deepNestingIsRefusedBothWays)
{
    // Lists nested deeper than the limit: written never, read never.
    std::vector<std::uint8_t> deep;
    // Each round adds a list of one element, whose element is the next list; the final 0 is a
    // null. Recursion without a limit could exhaust the stack at this depth.
    for (int i = 0; i < 100000; ++i) {
        for (std::uint8_t b : {0x0A, 0x01, 0x00, 0x00, 0x00}) {
            deep.push_back(b);
        }
    }
    deep.push_back(0);
    EXPECT_EQ(errorText<BurrowError>([&] {
                  BinaryReaderImpl reader(deep, registry);
                  reader.read();
              }),
              "BurrowError: Cannot read, value is nested more than 256 levels deep. Frame might "
              "be corrupted.");

    // Records that read their fields through read() count as nesting too.
    registry.registerAdapter(WrapperAdapter());
    // 100000 nested Wrapper records around a null, one byte per level.
    std::vector<std::uint8_t> records(100000, 0x26);
    records.push_back(0);
    EXPECT_THROW(
        {
            BinaryReaderImpl reader(records, registry);
            reader.read();
        },
        BurrowError);

    BoxValue value;
    // The innermost null counts as a level: 255 lists around it make 256 levels, and one more list
    // makes 257, which the writer refuses.
    for (int i = 0; i < kMaxNestingDepth - 1; ++i) {
        value = BoxValue(BoxList{value});
    }
    EXPECT_EQ(decode(encode(value)), value); // exactly at the limit
    value = BoxValue(BoxList{value});
    EXPECT_EQ(errorText<BurrowError>([&] { encode(value); }),
              "BurrowError: Cannot write, value is nested more than 256 levels deep.");
}

TEST_F(ValueEncoding, writerRefusesWhatTheFormatCannotHold)
{
    // All values are built before encode() runs, so the constructors must accept them and the
    // writer must do the refusing. The limit of 255 comes from lengths stored in one byte, as for
    // BigInt texts, box names and string keys. The Point fails because this test registers no
    // adapter for it.
    const std::vector<std::pair<BoxValue, std::string>> cases = {
        {BoxValue(std::string("\xC3\x28")),
         "BurrowError: Cannot write, string is not valid UTF-8."},
        {BoxValue(StringList{"ok", "\xFF"}),
         "BurrowError: Cannot write, string is not valid UTF-8."},
        // Long texts are checked a word at a time: a bad byte after a
        // run of plain ASCII, at and off a word boundary, is still found.
        {BoxValue(std::string(16, 'a') + "\xC3\x28"),
         "BurrowError: Cannot write, string is not valid UTF-8."},
        {BoxValue(std::string(13, 'a') + "\xED\xA0\x80" + std::string(20, 'b')),
         "BurrowError: Cannot write, string is not valid UTF-8."},
        {BoxValue(std::string(40, 'a') + "\xE2\x82"),
         "BurrowError: Cannot write, string is not valid UTF-8."},
        {BoxValue(BigInt::parse(std::string(256, '9'))),
         "BurrowError: Cannot write BigInt: its decimal text has 256 characters, at most 255 "
         "allowed."},
        {BoxValue(BurrowList(std::string(256, 'b'), {})),
         "BurrowError: Cannot write BurrowList: the box name has 256 characters, at most 255 "
         "allowed."},
        {BoxValue(BurrowList("box\xE2\x82\xAC", {})),
         "BurrowError: Cannot write BurrowList: the box name \"box\xE2\x82\xAC\" holds characters "
         "above U+00FF."},
        {BoxValue(BurrowList("box", {Key(std::string(256, 'k'))})),
         "BurrowError: String key is too long: 256 UTF-8 bytes, at most 255 allowed."},
        {BoxValue(DateTime{kMaxDateTimeMilliseconds + 1, true}),
         "BurrowError: Cannot write DateTime outside the valid range: 8640000000000001 ms since "
         "the epoch."},
        {BoxValue::record(Point{1, 2}),
         "BurrowError: Cannot write, unknown type: (anonymous namespace)::Point. Did you forget "
         "to register an adapter?"},
    };
    for (const auto &[value, expected] : cases) {
        EXPECT_EQ(errorText<BurrowError>([&] { encode(value); }), expected);
    }
    // 255 characters still fit, and Latin-1 names round-trip.
    EXPECT_NO_THROW(encode(BoxValue(BigInt::parse(std::string(255, '9')))));
    // The ü is U+00FC, within the range allowed for box names; the euro sign in the table above is
    // U+20AC and is not.
    const BoxValue latin(BurrowList("Bücher", {}));
    EXPECT_EQ(decode(encode(latin)), latin);
}

// Local date-times are stored under 16 (hex 10) without a flag, other date-times under 18 (hex 12)
// with the UTC flag. The negative value, one day before the epoch, checks that the sign survives.
TEST_F(ValueEncoding, dateTimesKeepTheirKind)
{
    const BoxValue local(DateTimeWithoutTZ{-86'400'000});
    const BoxValue utc(DateTime{1'700'000'000'123, true});
    const BoxValue plain(DateTime{1'700'000'000'123, false});
    EXPECT_EQ(encode(local).front(), 16);
    EXPECT_EQ(decode(encode(local)), local);
    EXPECT_EQ(encode(utc).front(), 18);
    EXPECT_EQ(decode(encode(utc)), utc);
    EXPECT_EQ(decode(encode(plain)), plain);
}

TEST_F(ValueEncoding, writerGrowsByPowersOfTwo)
{
    BinaryWriterImpl writer(registry);
    EXPECT_EQ(writer.capacityForTesting(), 4096u);
    writer.writeByteList(std::vector<std::uint8_t>(96)); // 100 bytes with the count
    ASSERT_EQ(writer.size(), 100u);
    // The size afterwards shows that false leaves out the length: 100 + 5000 = 5100.
    writer.writeString(std::string(5000, 'x'), false);
    // 5100 bytes would fit into 8192, so this expects more than the next power of two. Twice the
    // need, 10200, rounded up to a power of two gives 16384.
    EXPECT_EQ(writer.capacityForTesting(), 16384u);
    EXPECT_EQ(writer.size(), 5100u);
}

TEST_F(ValueEncoding, registryRules)
{
    TypeRegistryImpl fresh;
    fresh.registerDefaultAdapters();
    EXPECT_FALSE(fresh.isAdapterRegistered(5));
    fresh.registerAdapter(PointAdapter());
    EXPECT_TRUE(fresh.isAdapterRegistered(5));
    // Lookup by type id takes the stored id, 5 + 32 = 37, whereas isAdapterRegistered() takes the
    // adapter's own id.
    EXPECT_EQ(fresh.findAdapterForTypeId(37)->type, std::type_index(typeid(Point)));

    EXPECT_EQ(errorText<BurrowError>([&] { fresh.registerAdapter(PointAdapter()); }),
              "BurrowError: There is already a TypeAdapter for typeId 5.");

    // Takes its id from the constructor to probe the allowed range. With the shift of 32, 223
    // becomes 255, the last value a byte can hold, 224 would become 256, and -1 would land at 31,
    // below the shifted ids.
    struct Bad : TypeAdapter<int>
    {
        int id;
        explicit Bad(int i)
            : id(i)
        {
        }
        int typeId() const override { return id; }
        int read(BinaryReader &) const override { return 0; }
        void write(BinaryWriter &, const int &) const override {}
    };
    EXPECT_EQ(errorText<BurrowError>([&] { fresh.registerAdapter(Bad(224)); }),
              "BurrowError: TypeId 224 not allowed.");
    EXPECT_EQ(errorText<BurrowError>([&] { fresh.registerAdapter(Bad(-1)); }),
              "BurrowError: TypeId -1 not allowed.");
    // 192 + 32 = 224, so this checks that the refused adapter was not stored under its unshifted
    // id either.
    EXPECT_FALSE(fresh.isAdapterRegistered(224 - 32));
    EXPECT_NO_THROW(fresh.registerAdapter(Bad(223)));
    EXPECT_EQ(fresh.findAdapterForTypeId(255)->typeId, 255);

    // The internal adapters sit under their bare ids and come first, so a
    // local date-time goes to 16 and any other date-time to 18.
    EXPECT_EQ(fresh.findAdapterForValue(BoxValue(DateTimeWithoutTZ{}))->typeId, 16);
    EXPECT_EQ(fresh.findAdapterForValue(BoxValue(DateTime{}))->typeId, 18);
    EXPECT_EQ(fresh.findAdapterForValue(BoxValue(BigInt(5)))->typeId, 17);
    // -16 + 32 = 16, where the built-in local date-time adapter sits. The question is about record
    // adapters, so the answer must still be no.
    EXPECT_FALSE(fresh.isAdapterRegistered(16 - 32));
}

TEST_F(ValueEncoding, localDateTimeFallsBackToTheDateTimeAdapter)
{
    // With only the date-time adapter, a local date-time derives from it.
    TypeRegistryImpl partial;
    struct OnlyDateTime : TypeAdapter<DateTime>
    {
        int typeId() const override { return 18; }
        DateTime read(BinaryReader &r) const override
        {
            // Braces evaluate their parts from left to right, so the milliseconds are read before
            // the flag, in the order write() stores them. Function call arguments would not
            // guarantee that.
            return DateTime{r.readInt(), r.readBool()};
        }
        void write(BinaryWriter &w, const DateTime &d) const override
        {
            w.writeInt(d.millisecondsSinceEpoch);
            w.writeBool(d.isUtc);
        }
    };
    // With true the adapter is registered under its bare id, so the output starts with 12 (18)
    // instead of the shifted 50.
    partial.registerAdapter(OnlyDateTime(), true);
    BinaryWriterImpl writer(partial);
    writer.write(BoxValue(DateTimeWithoutTZ{1000}));
    EXPECT_EQ(toHex({writer.toBytes().begin(), writer.toBytes().end()}),
              "12 00 00 00 00 00 40 8F 40 00");
}

// what() carries the class name in front, message() only the text.
TEST(BurrowErrorText, printedFormAndMessage)
{
    const BurrowError error("Box has already been closed.");
    EXPECT_STREQ(error.what(), "BurrowError: Box has already been closed.");
    EXPECT_EQ(error.message(), "Box has already been closed.");
    EXPECT_EQ(RangeError::notEnoughBytes().message(), "Not enough bytes available.");
}

TEST(BurrowListResolution, resolvesThroughTheResolverOnce)
{
    struct Resolver : BurrowListResolver
    {
        // Mutable because resolve() is const; it counts how often the list asks.
        mutable int calls = 0;
        std::optional<std::vector<BoxValue>> resolve(std::string_view box,
                                                     const std::vector<Key> &keys) const override
        {
            ++calls;
            // The list below is named "StÖre", so the name must arrive in lower case, including
            // the letter outside ASCII. No value at all means that the box is not open.
            if (box != "störe") {
                return std::nullopt;
            }
            std::vector<BoxValue> values;
            for (const Key &k : keys) {
                // Leaves out the key "gone", so two keys give one value and the list's length is
                // 1, not 2.
                if (k != Key(std::string("gone"))) {
                    values.push_back(BoxValue(keyToString(k)));
                }
            }
            return values;
        }
    };
    auto resolver = std::make_shared<Resolver>();
    const BurrowList list("StÖre", {Key(std::uint32_t(1)), Key(std::string("gone"))}, resolver);
    EXPECT_EQ(list.length(), 1u);
    EXPECT_EQ(list.first(), BoxValue("1"));
    EXPECT_TRUE(list.contains(BoxValue("1")));
    // Three uses of the list share one resolved result.
    EXPECT_EQ(resolver->calls, 1);

    // Creating the list for a box that is not open is fine; the error comes on use and names the
    // box as it was written.
    const BurrowList closed("Other", {}, resolver);
    EXPECT_EQ(errorText<BurrowError>([&] { (void)closed.length(); }),
              "BurrowError: To use this list, you have to open the box \"Other\" first.");
    // Without a resolver the list has no way to reach a box, so using it fails as well.
    const BurrowList unresolved("Other", {});
    EXPECT_THROW((void)unresolved.isEmpty(), BurrowError);
}

} // namespace
