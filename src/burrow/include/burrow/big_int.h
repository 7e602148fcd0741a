#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace burrow {

// An integer of any size, held as its canonical decimal text: an optional
// "-", then digits without leading zeros ("0" for zero). The store only
// keeps and compares big integers; it does no arithmetic on them.
class BigInt
{
public:
    BigInt() = default;
    explicit BigInt(std::int64_t value);

    // Accepts an optional sign ("+" or "-") followed by decimal digits; throws
    // FormatError on anything else.
    static BigInt parse(std::string_view text);

    const std::string &toString() const { return m_text; }
    bool isNegative() const { return m_text.front() == '-'; }

    friend bool operator==(const BigInt &, const BigInt &) = default;

private:
    std::string m_text = "0";
};

} // namespace burrow
