// The behaviour of PasswordAuthDialog: unlocking a password-protected account
// and the two ways back in after a forgotten password (the recovery PIN, or
// a fresh Google sign-in as the app's signed-in user). The dialog closes with
// true once a password was accepted (150 ms later), false on "Cancel", and
// without a value after a successful recovery (the account stays locked and
// opens with the new password).
#pragma once

#include "accounts/view_model/account_view_model.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>

namespace app {

class DialogHost;

struct PasswordAuthTexts
{
    static inline const QString emptyPassword = QStringLiteral("Please enter your password");
    static inline const QString incorrectPassword = QStringLiteral("Incorrect password");
    static inline const QString invalidPin = QStringLiteral("Invalid PIN");
    static inline const QString resetDone = QStringLiteral("Password reset successfully");
    static inline const QString googleCancelled = QStringLiteral("Google sign-in cancelled");
    static inline const QString resetFailedPrefix = QStringLiteral("Reset failed: ");
    static inline const QString noGoogleUser =
        QStringLiteral("No Google account is signed in to this app");
    static inline const QString otherGoogleUser =
        QStringLiteral("The Google account does not match the one signed in to this app");
};

// The checks of the new-password dialog: "Set" closes it only with a
// non-empty password and an identical confirmation.
class NewPasswordForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    Q_INVOKABLE static bool accepts(const QString &password, const QString &confirmation);
};

class PasswordAuthController : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountNameChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY passwordErrorChanged)
public:
    static constexpr int kCloseDelayMs = 150;

    explicit PasswordAuthController(QObject *parent = nullptr);

    [[nodiscard]] QString accountName() const { return m_accountName; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString passwordError() const { return m_passwordError; }
    // False once the dialog asked to close.
    [[nodiscard]] bool open() const { return !m_closed; }

    // "Unlock": checks the password as typed; when it is accepted the dialog
    // turns busy and closes with true 150 ms later.
    Q_INVOKABLE void authenticate(const QString &password);
    // "Cancel": closes with false.
    Q_INVOKABLE void cancel();
    // "Forgot?": the recovery chooser and the path chosen.
    Q_INVOKABLE void forgot();

    QCoro::Task<void> onForgot();
    QCoro::Task<void> recoverWithPin();
    QCoro::Task<void> resetWithGoogle();
    // Asks for a new password twice; the password as typed, or nothing when
    // the dialog was cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> showSetNewPasswordDialog(DialogHost &host,
                                                                        QString accountId);

signals:
    void accountNameChanged();
    void busyChanged();
    void passwordErrorChanged();
    // The dialog closes with this value (invalid: without a result).
    void closeRequested(const QVariant &result);
    // The password field gives up the keyboard focus.
    void focusReleased();

protected:
    void refresh() override;

private:
    QCoro::Task<void> closeLater(int generation);
    void finish(const QVariant &result);
    void setPasswordError(const QString &error);

    QString m_accountName;
    QString m_passwordError;
    bool m_busy = false;
    bool m_closed = false;
    int m_closeGeneration = 0;
};

} // namespace app
