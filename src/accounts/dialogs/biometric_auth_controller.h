// The behaviour of BiometricAuthDialog: the device's own check of the user
// for a locked account. The first check starts 100 ms after the dialog
// opened; a failure offers "Try Again" (one new check) and "Cancel". The
// dialog closes with true after a passed check and false on "Cancel"; an
// answer that arrives after that is ignored. Each dialog has its own
// biometric service, from AccountsServices::makeBiometricService.
#pragma once

#include "accounts/view_model/account_view_model.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <qcoro/qcorotask.h>

Q_MOC_INCLUDE("kit/screen/scheme_colors.h")

namespace app {

class BiometricService;
class SchemeColors;

struct BiometricAuthTexts
{
    static inline const QString defaultDescription = QStringLiteral("Device Authentication");
    static inline const QString secondLine =
        QStringLiteral("You can also use your device PIN, pattern, or password");
    static inline const QString ready = QStringLiteral("Ready to authenticate");
    static inline const QString failedTitle = QStringLiteral("Authentication Failed");
    static inline const QString failedText = QStringLiteral(
        "Unable to authenticate. Please try again or use your device PIN/pattern/password.");
};

class BiometricAuthController : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountNameChanged)
    Q_PROPERTY(QString description READ description NOTIFY descriptionChanged)
    Q_PROPERTY(QString mainLine READ mainLine NOTIFY descriptionChanged)
    Q_PROPERTY(QString iconName READ iconName NOTIFY descriptionChanged)
    Q_PROPERTY(bool authenticating READ authenticating NOTIFY authenticatingChanged)
    // The app's theme (the dialog is not drawn in the account's colours).
    Q_PROPERTY(app::SchemeColors *colors READ colors CONSTANT)
public:
    static constexpr int kStartDelayMs = 100;

    explicit BiometricAuthController(QObject *parent = nullptr);
    ~BiometricAuthController() override;

    [[nodiscard]] QString accountName() const { return m_accountName; }
    [[nodiscard]] QString description() const { return m_description; }
    [[nodiscard]] QString mainLine() const;
    [[nodiscard]] QString iconName() const { return iconFor(m_description); }
    [[nodiscard]] bool authenticating() const { return m_authenticating; }
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }
    [[nodiscard]] bool open() const { return !m_closed; }

    // The Material icon of an unlock method.
    [[nodiscard]] static QString iconFor(const QString &description);

    // Fetches the description and schedules the first check; once. QML
    // starts it when the dialog is complete.
    Q_INVOKABLE void start();
    // "Cancel": closes with false; a check still running is ignored.
    Q_INVOKABLE void cancel();

    void componentComplete() override;

signals:
    void accountNameChanged();
    void descriptionChanged();
    void authenticatingChanged();
    void closeRequested(const QVariant &result);

protected:
    void refresh() override;

private:
    QCoro::Task<void> initializeDescription();
    QCoro::Task<void> firstCheck();
    QCoro::Task<void> authenticate();
    QCoro::Task<void> showAuthFailedDialog();
    void setAuthenticating(bool on);
    void finish(bool result);

    std::shared_ptr<BiometricService> m_service;
    SchemeColors *m_colors;
    QString m_accountName;
    QString m_description = BiometricAuthTexts::defaultDescription;
    bool m_authenticating = true;
    bool m_started = false;
    bool m_closed = false;
};

} // namespace app
