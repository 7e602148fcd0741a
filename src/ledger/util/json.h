#pragma once

#include <QString>
#include <QStringView>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ledger {

// JSON values as records read and write them: member order is kept, and a
// double such as 12.0 is written with its fraction.
using Json = nlohmann::ordered_json;

namespace json {

[[nodiscard]] inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

[[nodiscard]] inline QString qstring(const std::string &text)
{
    return QString::fromStdString(text);
}

// The text form of any value: a string unchanged, null as "null", everything
// else as its compact JSON text (an integer 123 gives "123").
[[nodiscard]] QString textForm(const Json &value);

// A decimal number literal: optional sign, digits with an optional fraction and
// an optional exponent, surrounding white space allowed. Read in the C locale.
// "NaN", "Infinity", hexadecimal, locale forms and results that are not finite
// (such as "1e400") give nothing.
[[nodiscard]] std::optional<double> parseDecimal(std::string_view text);

// A decimal integer with an optional sign, surrounding white space allowed (or
// the digits of the given base); nothing when it does not fit 64 bits.
[[nodiscard]] std::optional<qint64> parseInteger(std::string_view text, int base = 10);

// A double truncated toward zero; nothing when it is not finite or does not
// fit 64 bits.
[[nodiscard]] std::optional<qint64> truncateToInt64(double value);

// Any JSON number as a double; nothing for other kinds.
[[nodiscard]] std::optional<double> numberAsDouble(const Json &value);

// A JSON integer, or a JSON double truncated toward zero; nothing for other
// kinds and for numbers that do not fit a signed 64-bit integer.
[[nodiscard]] std::optional<qint64> numberAsInt64(const Json &value);

// A member of an object; null when it is missing or the value is no object.
[[nodiscard]] const Json &member(const Json &object, const char *key);

// Parses JSON text; a FormatError when it is not JSON or nests arrays and
// objects deeper than platform::json::kMaxNestingDepth.
[[nodiscard]] Json parse(const QString &text);
[[nodiscard]] Json parse(std::string_view utf8Text);

// Compact JSON text of a value.
[[nodiscard]] QString dump(const Json &value);

} // namespace json
} // namespace ledger
