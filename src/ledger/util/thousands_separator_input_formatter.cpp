#include "ledger/util/thousands_separator_input_formatter.h"

#include "ledger/util/currency.h"

#include <algorithm>

namespace ledger {

TextEditValue ThousandsSeparatorInputFormatter::formatEditUpdate(const TextEditValue &oldValue,
                                                                 const TextEditValue &newValue)
{
    Q_UNUSED(oldValue);
    const QString &text = newValue.text;
    if (text.isEmpty()) {
        return newValue;
    }
    const qsizetype caret = std::clamp<qsizetype>(newValue.caret, 0, text.size());

    // Pieces between "." characters: 0 holds the integer digits, 1 the
    // decimals, later ones are dropped. Commas and anything that is not an
    // ASCII digit vanish.
    QString integerDigits;
    QString decimalDigits;
    int piece = 0;
    int digitsBeforeCaret = 0;
    int decimalsBeforeCaret = 0;
    bool pointBeforeCaret = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool beforeCaret = i < caret;
        if (c == u'.') {
            ++piece;
            if (piece == 1 && beforeCaret) {
                pointBeforeCaret = true;
            }
            continue;
        }
        if (c < u'0' || c > u'9') {
            continue;
        }
        if (beforeCaret) {
            ++digitsBeforeCaret;
        }
        if (piece == 0) {
            integerDigits.append(c);
        } else if (piece == 1) {
            decimalDigits.append(c);
            if (beforeCaret) {
                ++decimalsBeforeCaret;
            }
        }
    }
    if (integerDigits.isEmpty()) {
        integerDigits = QStringLiteral("0");
    }

    TextEditValue result;
    result.text = Internal::groupDigits(integerDigits);
    const qsizetype pointIndex = result.text.size();
    // The point stays even before its first decimal is typed: dropping it
    // would make "12." followed by "5" read "125".
    const bool hasPoint = piece >= 1;
    if (hasPoint) {
        result.text.append(u'.');
        result.text.append(decimalDigits);
    }

    if (pointBeforeCaret) {
        // Behind the point: as many decimals in as were typed before the caret.
        result.caret = int(pointIndex + 1 + decimalsBeforeCaret);
        return result;
    }
    // In front of the point: right after the same number of digits, or at
    // the end when no digit came before the caret.
    result.caret = int(result.text.size());
    if (digitsBeforeCaret > 0) {
        int seen = 0;
        for (qsizetype i = 0; i < result.text.size(); ++i) {
            const QChar c = result.text[i];
            if (c >= u'0' && c <= u'9' && ++seen == digitsBeforeCaret) {
                result.caret = int(i + 1);
                break;
            }
        }
    }
    return result;
}

} // namespace ledger
