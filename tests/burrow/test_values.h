/*
 * Converts between bytes and readable hex, completes frames with their checksum, and builds random
 * value trees for the tests. The generator draws everything from one seeded engine, so each draw
 * shifts the ones after it. Nested values come from the same recursive call, with a depth that
 * limits how far a tree can grow.
 */
#pragma once

// Helpers shared by the box store's tests: hex bytes and random value trees.

#include "burrow/box_value.h"
#include "crypto/crc32.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace burrow::testing {

// Characters that are not hex digits are skipped, so bytes may be grouped with spaces: "0A ff"
// gives 10 and 255. A digit left without a partner at the end is dropped.
inline std::vector<std::uint8_t> hex(const std::string &text)
{
    std::vector<std::uint8_t> out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;
        }
        // A negative value means no first digit is waiting; the second digit completes the byte
        // and resets it.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// Frame bytes without their CRC, completed with it.
inline std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> body)
{
    const std::uint32_t crc = burrow::crc32::compute(body);
    // The checksum covers only the bytes before it and is appended lowest byte first: 0x11223344
    // becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i) {
        body.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    }
    return body;
}

inline std::string toHex(const std::vector<std::uint8_t> &bytes)
{
    static const char *digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) {
            out += ' ';
        }
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Random values of every kind the store writes without an application
// adapter. Integers stay within 2^53 so they survive the binary64 encoding.
class ValueGenerator
{
public:
    explicit ValueGenerator(std::uint32_t seed)
        : m_random(seed)
    {
    }

    std::string text()
    {
        // Pieces of one to four UTF-8 bytes, and an empty one, make byte length and character
        // count differ.
        static const char *pieces[] = {"a", "B", "z", "é", "€", "\xEF\xBC\xA1", "😀", " ", "0", ""};
        std::string s;
        const int n = pick(6);
        for (int i = 0; i < n; ++i) {
            s += pieces[pick(10)];
        }
        return s;
    }

    std::int64_t integer()
    {
        std::uniform_int_distribution<std::int64_t> d(-(1ll << 53), 1ll << 53);
        // About a third of the numbers are small, from -50 to 49, as the wide range would hardly
        // ever produce them.
        return pick(3) == 0 ? pick(100) - 50 : d(m_random);
    }

    BoxValue value(int depth = 0)
    {
        // Kinds 10 and up include the nested ones, so below depth 3 only the flat kinds 0 to 9 are
        // drawn and the recursion ends.
        const int kind = pick(depth > 3 ? 10 : 17);
        switch (kind) {
        case 0:
            return BoxValue();
        case 1:
            return BoxValue(integer());
        case 2:
            return BoxValue(std::uniform_real_distribution<double>(-1e9, 1e9)(m_random));
        case 3:
            return BoxValue(pick(2) == 0);
        case 4:
            return BoxValue(text());
        case 5: {
            ByteList bytes(pick(8));
            for (auto &b : bytes) {
                b = static_cast<std::uint8_t>(pick(256));
            }
            return BoxValue(std::move(bytes));
        }
        case 6: {
            IntList list(pick(5));
            for (auto &v : list) {
                v = integer();
            }
            return BoxValue(std::move(list));
        }
        case 7:
            return BoxValue(DoubleList{0.5, -2.25, 1e300});
        case 8:
            return BoxValue(BoolList{true, false, true});
        case 9:
            return BoxValue(StringList{text(), text()});
        case 10:
            return BoxValue(DateTime{integer() % 4'000'000'000'000, pick(2) == 0});
        case 11:
            return BoxValue(DateTimeWithoutTZ{integer() % 4'000'000'000'000});
        case 12:
            return BoxValue(BigInt::parse("-123456789012345678901234567890"));
        case 13:
            return BoxValue(BurrowList("Other" + std::to_string(pick(9)),
                                       {Key(std::uint32_t(7)), Key(text())}));
        case 14:
        case 15: {
            BoxList list;
            const int n = pick(4);
            for (int i = 0; i < n; ++i) {
                list.push_back(value(depth + 1));
            }
            return BoxValue(std::move(list));
        }
        default: {
            BoxMap map;
            const int n = pick(4);
            for (int i = 0; i < n; ++i) {
                // Keys go down two levels at once, so they reach the flat kinds sooner than the
                // values do.
                map.set(value(depth + 2), value(depth + 1));
            }
            return BoxValue(std::move(map));
        }
        }
    }

    // Gives 0 to n - 1, both included; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

private:
    std::mt19937 m_random;
};

} // namespace burrow::testing
