/*
 * Checks the passphrase dialog's input and keeps the message it shows.
 */
#include "passphrase_form.h"

namespace app {

void PassphraseForm::setConfirm(bool confirm)
{
    if (m_confirm != confirm) {
        m_confirm = confirm;
        emit confirmChanged();
    }
}

QString PassphraseForm::submit(const QString &passphrase, const QString &confirmation)
{
    const QString trimmed = passphrase.trimmed();
    QString error;
    if (trimmed.isEmpty()) {
        error = QStringLiteral("Enter a passphrase");
    } else if (m_confirm && trimmed != confirmation.trimmed()) {
        error = QStringLiteral("Passphrases do not match");
    }
    // A passed check arrives here with an empty error, which clears the old message; repeating the
    // same mistake sends no signal.
    if (error != m_error) {
        m_error = error;
        emit errorChanged();
    }
    // Only the ends are trimmed: " my key " gives "my key".
    return error.isEmpty() ? trimmed : QString();
}

} // namespace app
