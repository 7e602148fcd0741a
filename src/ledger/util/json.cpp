/*
 * Reads and writes JSON and turns text or JSON values into numbers. Both parse overloads end in
 * the UTF-8 one, which reports malformed text as FormatError, while the number readers answer bad
 * input with an empty optional. numberAsInt64 hands doubles to truncateToInt64, so one range check
 * serves both.
 */
#include "ledger/util/json.h"

#include "platform/json_nesting.h"
#include "ledger/util/errors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ledger::json {

namespace {

// The result is a view into the caller's text and must not outlive it; blank input gives an empty
// view.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True when the whole text is [+-]?(digits[.digits*]|.digits)([eE][+-]?digits)?
bool isDecimalLiteral(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    // The count covers both sides of the point, so "5." and ".5" pass while "." and an empty text
    // fail here.
    if (digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return false;
        }
    }
    return i == s.size();
}

} // namespace

QString textForm(const Json &value)
{
    if (value.is_string()) {
        return qstring(value.get_ref<const std::string &>());
    }
    // The replace handler puts U+FFFD for invalid UTF-8, where the default handler would throw.
    return qstring(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<double> parseDecimal(std::string_view text)
{
    auto s = trimmed(text);
    // Passing means at least one digit, so front() below never meets an empty view.
    if (!isDecimalLiteral(s)) {
        return std::nullopt;
    }
    // from_chars takes no leading '+' and is independent of the C locale.
    if (s.front() == '+') {
        s.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<qint64> parseInteger(std::string_view text, int base)
{
    auto s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '+' || s.front() == '-') {
        return std::nullopt;
    }
    // Unsigned, so that 2^63, the size of the lowest qint64, can be held before the sign is
    // applied.
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > max + 1) {
            return std::nullopt;
        }
        // Negating 2^63 as a qint64 would overflow, so "-9223372036854775808" returns the minimum
        // directly.
        return magnitude == max + 1 ? std::numeric_limits<qint64>::min()
                                    : -static_cast<qint64>(magnitude);
    }
    if (magnitude > max) {
        return std::nullopt;
    }
    return static_cast<qint64>(magnitude);
}

std::optional<qint64> truncateToInt64(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // The range check must come before the cast, which is undefined for a double that does not
    // fit; -2^63 itself passes.
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(truncated);
}

std::optional<double> numberAsDouble(const Json &value)
{
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
        // Integers beyond 2^53 may lose their last digits here.
        const double d = value.get<double>();
        if (std::isfinite(d)) {
            return d;
        }
    }
    return std::nullopt;
}

std::optional<qint64> numberAsInt64(const Json &value)
{
    // Tested first because is_number_integer() is also true for unsigned values; read as signed,
    // 2^63 would come out negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        return truncateToInt64(value.get<double>());
    }
    return std::nullopt;
}

const Json &member(const Json &object, const char *key)
{
    // Static, so the reference handed back for a missing member stays valid after the call.
    static const Json null;
    if (!object.is_object()) {
        return null;
    }
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

Json parse(const QString &text)
{
    // The temporary string lives until the inner call returns, so the view stays valid while
    // parsing.
    return parse(std::string_view(utf8(text)));
}

Json parse(std::string_view utf8Text)
{
    // Runs on the raw text, so input nested too deep is refused before the parser builds anything.
    if (platform::json::nestsTooDeep(utf8Text)) {
        throw FormatError(QStringLiteral("Invalid JSON: %1")
                              .arg(QString::fromStdString(platform::json::tooDeepMessage())));
    }
    try {
        return Json::parse(utf8Text);
    } catch (const Json::exception &e) {
        throw FormatError(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

QString dump(const Json &value)
{
    // Invalid UTF-8 in a string makes this dump throw, unlike textForm.
    return qstring(value.dump());
}

} // namespace ledger::json
