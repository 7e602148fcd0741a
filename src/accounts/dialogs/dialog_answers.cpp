/*
 * Packs field texts into structs carried by a QVariant; the members are all QString and filled by
 * position, so reordering them in the header would swap values without a compiler error.
 */
#include "dialog_answers.h"

namespace app {

QVariant DialogAnswers::account(const QString &name, const QString &currency)
{
    return QVariant::fromValue(AccountDetails{name.trimmed(), currency});
}

QVariant DialogAnswers::passwordChange(const QString &current, const QString &newPassword,
                                       const QString &confirmation, const QString &pin)
{
    return QVariant::fromValue(PasswordChange{current, newPassword, confirmation, pin});
}

QVariant DialogAnswers::withdrawal(const QString &amountText, const QString &note)
{
    return QVariant::fromValue(WithdrawalFields{amountText, note});
}

} // namespace app
