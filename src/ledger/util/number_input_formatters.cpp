#include "ledger/util/number_input_formatters.h"

#include "ledger/util/currency.h"

#include <optional>

namespace ledger {

namespace {

// An optional sign followed by at least one ASCII digit.
bool isWholeNumberText(const QString &text)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        start = 1;
    }
    if (start == text.size()) {
        return false;
    }
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return false;
        }
    }
    return true;
}

// The number in a non-empty text once commas and spaces are gone; nothing
// when that is not a whole number or too large for one.
std::optional<qint64> parseWholeNumber(const QString &text)
{
    QString stripped = text;
    stripped.remove(u',').remove(u' ');
    if (!isWholeNumberText(stripped)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = stripped.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

bool WholeNumberInputFormatter::accepts(const QString &text)
{
    return text.isEmpty() || parseWholeNumber(text).has_value();
}

TextEditValue WholeNumberInputFormatter::formatEditUpdate(const TextEditValue &oldValue,
                                                          const TextEditValue &newValue)
{
    if (newValue.text.isEmpty()) {
        return newValue;
    }
    const std::optional<qint64> value = parseWholeNumber(newValue.text);
    if (!value) {
        return oldValue;
    }
    QString digits = QString::number(*value);
    const bool negative = digits.startsWith(u'-');
    if (negative) {
        digits.remove(0, 1);
    }
    TextEditValue result;
    result.text = (negative ? QStringLiteral("-") : QString()) + Internal::groupDigits(digits);
    result.caret = int(result.text.size());
    return result;
}

} // namespace ledger
