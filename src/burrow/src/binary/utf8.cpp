/*
 * Checks UTF-8 text, converts it to and from Latin-1 and counts its code points. isValid makes one
 * pass, skipping ASCII in blocks of eight and checking every other sequence by its lead byte, and
 * requireValid turns its answer into an exception. The other functions do not validate their
 * input, so check the text first where that matters.
 */
#include "binary/utf8.h"

#include "burrow/burrow_error.h"
#include "burrow/key.h"

#include <cstdint>
#include <cstring>

namespace burrow::utf8 {

bool isValid(std::string_view text)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // The mask picks the top bit of each byte, which is clear in ASCII. On a hit, the code
            // below steps byte by byte up to the one that has it set.
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b == 0xE0) {
            extra = 2;
            // A lower second byte would encode a character that fits in two bytes; 0x90 after 0xF0
            // likewise rules out overlong forms.
            lo = 0xA0;
        } else if (b == 0xED) {
            extra = 2;
            hi = 0x9F; // no surrogates
        } else if (b >= 0xE1 && b <= 0xEF) {
            extra = 2;
        } else if (b == 0xF0) {
            extra = 3;
            lo = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            extra = 3;
        } else if (b == 0xF4) {
            extra = 3;
            // Keeps the result at or below U+10FFFF, the last code point.
            hi = 0x8F;
        } else {
            return false;
        }
        // The sequence is cut off by the end of the text; checking here keeps the reads below
        // within bounds.
        if (n - i <= extra) {
            return false;
        }
        if (p[i + 1] < lo || p[i + 1] > hi) {
            return false;
        }
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

void requireValid(std::string_view text)
{
    if (!isValid(text)) {
        throw FormatError("Invalid UTF-8 byte sequence.");
    }
}

int compareUtf16Order(std::string_view a, std::string_view b)
{
    return detail::compareUtf16Order(a, b);
}

bool toLatin1(std::string_view text, std::string &out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size() &&
                   (static_cast<std::uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
            // Only C2 and C3 lead to characters up to U+00FF: C3 A9 gives 0xC0 | 0x29, which is
            // 0xE9. On failure, out keeps the part converted so far.
            out.push_back(static_cast<char>(((b & 0x03) << 6) |
                                            (static_cast<std::uint8_t>(text[i + 1]) & 0x3F)));
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

std::string fromLatin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // The reverse of toLatin1: 0xE9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::size_t codePointCount(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text) {
        // Continuation bytes have the form 10xxxxxx, so counting the others counts one per
        // character in valid text.
        if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace burrow::utf8
