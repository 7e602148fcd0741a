#include "kit/widgets/amount_validators.h"

#include "ledger/util/number_input_formatters.h"
#include "ledger/util/thousands_separator_input_formatter.h"

namespace app {

// Every accepted text is Acceptable, the empty one included: whether an
// amount is missing is the form's check when it is confirmed.

QValidator::State ThousandsSeparatorValidator::validate(QString &input, int &pos) const
{
    m_accepted =
        ledger::ThousandsSeparatorInputFormatter::formatEditUpdate(m_accepted, {input, pos});
    input = m_accepted.text;
    pos = m_accepted.caret;
    return Acceptable;
}

void WholeNumberValidator::setKeptText(const QString &text)
{
    if (m_kept != text) {
        m_kept = text;
        emit keptTextChanged();
        // The field checks its text again.
        emit changed();
    }
}

QValidator::State WholeNumberValidator::validate(QString &input, int &pos) const
{
    if (!m_kept.isEmpty() && input == m_kept) {
        m_accepted = {input, pos};
        return Acceptable;
    }
    if (!ledger::WholeNumberInputFormatter::accepts(input)) {
        // The field undoes the edit and shows the old text again; whoever
        // shows the field says why. validate() is const for the field's
        // sake only: the signal changes nothing here.
        emit const_cast<WholeNumberValidator *>(this)->refused();
        return Invalid;
    }
    m_accepted = ledger::WholeNumberInputFormatter::formatEditUpdate(m_accepted, {input, pos});
    input = m_accepted.text;
    pos = m_accepted.caret;
    return Acceptable;
}

} // namespace app
