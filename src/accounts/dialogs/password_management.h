// Setting, changing and removing an account's password (with its recovery
// PIN). Entry points for the settings page, each run with app::startFlow:
//
//   PasswordManagement::setOrChangePassword(services, accountId, page)
//       "Set Password" / "Change Password": opens ChangePasswordDialog; on
//       "Update" stores the new password and PIN under two new salts and
//       shows "Password updated successfully". The biometric flag is kept.
//   PasswordManagement::removePassword(services, accountId, page)
//       "Remove Password": opens RemovePasswordDialog, checks the password
//       as typed, confirms (ConfirmDeleteDialog) and clears the password,
//       the PIN and biometric unlock.
//
// `page` is the settings page's object: when given, the flow ends quietly
// once it is gone. Neither flow throws; failures become messages.
// ChangePasswordForm holds the set/change dialog's checks.
#pragma once

#include "accounts/view_model/account_view_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace app {

class AppServices;

struct PasswordManagementTexts
{
    static inline const QString updated = QStringLiteral("Password updated successfully");
    static inline const QString incorrectCurrent = QStringLiteral("Current password is incorrect");
    static inline const QString removeConfirmation =
        QStringLiteral("this will permanently delete password\nprotection  from this account\n"
                       "continue?");
    static inline const QString removed =
        QStringLiteral("Password removed successfully.\nPassword protection is now disabled.\n"
                       "You can re-enable it from Settings.");
    static inline const QString removeFailedPrefix = QStringLiteral("Failed to remove password: ");
    static inline const QString updateFailedPrefix = QStringLiteral("Failed to update password: ");
};

class PasswordManagement
{
public:
    static constexpr int kConfirmDelayMs = 120;

    PasswordManagement() = delete;

    static QCoro::Task<void> setOrChangePassword(AppServices &services, QString accountId,
                                                 QPointer<QObject> page = {});
    static QCoro::Task<void> removePassword(AppServices &services, QString accountId,
                                            QPointer<QObject> page = {});
};

// The checks of the set/change dialog, run when "Update" is pressed; each
// failing field shows its own message.
class ChangePasswordForm : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY hasPasswordChanged)
    Q_PROPERTY(QString title READ title NOTIFY hasPasswordChanged)
    Q_PROPERTY(QString currentError READ currentError NOTIFY errorsChanged)
    Q_PROPERTY(QString newError READ newError NOTIFY errorsChanged)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY errorsChanged)
    Q_PROPERTY(QString pinError READ pinError NOTIFY errorsChanged)
public:
    struct Errors
    {
        QString current;
        QString newPassword;
        QString confirmation;
        QString pin;
        [[nodiscard]] bool ok() const
        {
            return current.isEmpty() && newPassword.isEmpty() && confirmation.isEmpty() &&
                   pin.isEmpty();
        }
    };

    explicit ChangePasswordForm(QObject *parent = nullptr);

    [[nodiscard]] bool hasPassword() const { return m_hasPassword; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString currentError() const { return m_errors.current; }
    [[nodiscard]] QString newError() const { return m_errors.newPassword; }
    [[nodiscard]] QString confirmError() const { return m_errors.confirmation; }
    [[nodiscard]] QString pinError() const { return m_errors.pin; }

    // Runs the checks against the account as it is now; true when all pass.
    Q_INVOKABLE bool submit(const QString &current, const QString &newPassword,
                            const QString &confirmation, const QString &pin);

    // The checks of the four fields; the current password is checked only
    // when the account has a password.
    [[nodiscard]] static Errors validate(const std::optional<QString> &passwordHash,
                                         const std::optional<QString> &passwordSalt,
                                         const QString &current, const QString &newPassword,
                                         const QString &confirmation, const QString &pin);

signals:
    void hasPasswordChanged();
    void errorsChanged();

protected:
    void refresh() override;

private:
    bool m_hasPassword = false;
    Errors m_errors;
};

} // namespace app
