#pragma once

#include "ledger/util/text_edit_value.h"

#include <QValidator>
#include <QtQml/qqmlregistration.h>

namespace app {

// Validators for amount fields that format the text while it is typed and
// move the caret with it. Each keeps the last text it accepted as the value
// before the next edit, so give every field its own instance.

// Free amounts: "1234567" shows "1,234,567"; "12." keeps its point.
class ThousandsSeparatorValidator : public QValidator
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;

private:
    mutable ledger::TextEditValue m_accepted;
};

// Whole amounts: "12345" shows "12,345"; "12a" and "1.5" are refused and the
// field keeps its text. A refusal is reported (refused()) so that the field
// can say why the keystroke was not taken.
class WholeNumberValidator : public QValidator
{
    Q_OBJECT
    QML_ELEMENT
    // A text taken as it is although it is no whole amount: an amount filled
    // in from storage ("50.75") that the user leaves unchanged.
    Q_PROPERTY(QString keptText READ keptText WRITE setKeptText NOTIFY keptTextChanged)
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;

    [[nodiscard]] QString keptText() const { return m_kept; }
    void setKeptText(const QString &text);

signals:
    void keptTextChanged();
    // An edit was refused; the field shows its old text.
    void refused();

private:
    QString m_kept;
    mutable ledger::TextEditValue m_accepted;
};

} // namespace app
