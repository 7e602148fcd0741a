/*
 * Builds integers of unbounded size as decimal text in one normal form: no plus sign, no leading
 * zeros and no sign on zero, so equal numbers have equal text.
 */
#include "burrow/big_int.h"

#include "burrow/burrow_error.h"

namespace burrow {

BigInt::BigInt(std::int64_t value)
    : m_text(std::to_string(value))
{
}

BigInt BigInt::parse(std::string_view text)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        throw FormatError("Could not parse BigInt: \"" + std::string(text) + "\"");
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            throw FormatError("Could not parse BigInt: \"" + std::string(text) + "\"");
        }
    }
    // "-007" leaves the digits "007" with the first non-zero at index 2, giving "-7"; "-000" has
    // none and becomes "0".
    const auto firstNonZero = digits.find_first_not_of('0');
    BigInt result;
    if (firstNonZero == std::string_view::npos) {
        result.m_text = "0";
    } else {
        result.m_text = (negative ? "-" : "") + std::string(digits.substr(firstNonZero));
    }
    return result;
}

} // namespace burrow
