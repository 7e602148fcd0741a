#pragma once

#include <string>
#include <string_view>

namespace burrow::utf8 {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view text);

// Throws FormatError when text is not strict UTF-8.
void requireValid(std::string_view text);

// Compares two valid UTF-8 texts in UTF-16 code-unit order: byte order,
// except that U+E000..U+FFFF sort above the supplementary characters.
// Returns -1, 0 or 1.
int compareUtf16Order(std::string_view a, std::string_view b);

// Characters of a UTF-8 text, each below U+0100, as one byte each; false when
// a character is U+0100 or above (the text is not valid UTF-8 then either).
bool toLatin1(std::string_view text, std::string &out);
// One character per byte, as UTF-8.
std::string fromLatin1(std::string_view bytes);

// Number of characters (code points) of a valid UTF-8 text.
std::size_t codePointCount(std::string_view text);

} // namespace burrow::utf8
