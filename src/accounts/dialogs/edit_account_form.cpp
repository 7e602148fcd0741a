/*
 * Trims only for the test, and signals only when the error text changes, also when it clears.
 */
#include "edit_account_form.h"

namespace app {

bool EditAccountForm::checkName(const QString &name)
{
    const QString error = name.trimmed().isEmpty() ? emptyName : QString();
    if (error != m_nameError) {
        m_nameError = error;
        emit nameErrorChanged();
    }
    return error.isEmpty();
}

} // namespace app
