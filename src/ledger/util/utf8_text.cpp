/*
 * Validates UTF-8 by hand before Qt decodes it, because QString::fromUtf8 replaces malformed input
 * instead of reporting it.
 */
#include "ledger/util/utf8_text.h"

namespace ledger {

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
    }
    if (!isValidUtf8(std::string_view(bytes.data(), std::size_t(bytes.size())))) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

bool isValidUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        // C0 and C1 could only begin overlong forms, so starting at C2 spares two-byte sequences
        // the range check below.
        if (*p >= 0xC2 && *p <= 0xDF) {
            extra = 1;
            c = *p & 0x1F;
        } else if (*p >= 0xE0 && *p <= 0xEF) {
            extra = 2;
            c = *p & 0x0F;
        } else if (*p >= 0xF0 && *p <= 0xF4) {
            extra = 3;
            c = *p & 0x07;
        } else {
            return false;
        }
        // Keeps p[i] inside the text: with extra = 2 and two bytes left, 2 <= 2 refuses the
        // cut-off sequence.
        if (end - p <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            c = (c << 6) | (p[i] & 0x3F);
        }
        if ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (extra == 3 && (c < 0x10000 || c > 0x10FFFF))) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

} // namespace ledger
