// The device's own check (biometrics or the device credential) for unlocking
// an account.
#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace app {

enum class BiometricKind
{
    Face,
    Fingerprint,
    Iris,
    Weak,
    Strong,
};

// What the service needs of the local-authentication platform service.
// Platform failures are vellum::PlatformException.
class LocalAuthentication
{
public:
    virtual ~LocalAuthentication() = default;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() = 0;
    // The platform's answer: a boolean, or anything else when it did not
    // take the options.
    virtual QCoro::Task<QCborValue> authenticate(QString reason, QCborMap options) = 0;

    // The host's local-authentication plugin over the messenger.
    static std::shared_ptr<LocalAuthentication> overChannel(vellum::Messenger &messenger);
};

inline constexpr const char *kLocalAuthChannel = "ledgerwick/local_auth";

class BiometricService : public QObject
{
    Q_OBJECT
public:
    // Without a client: the engine's local-authentication channel.
    explicit BiometricService(std::shared_ptr<LocalAuthentication> localAuth = {},
                              QObject *parent = nullptr);

    QCoro::Task<bool> isBiometricAvailable();
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics();
    QCoro::Task<QString> getBiometricDescription();
    // Never fails: every error answers false.
    QCoro::Task<bool> authenticateForAccount(QString accountName);

    // The option sets tried in turn, from the interface's defaults to those
    // that older interfaces accept.
    static QList<QCborMap> authenticationAttempts();
    static QString reasonFor(const QString &accountName);

private:
    std::shared_ptr<LocalAuthentication> _localAuth;
};

} // namespace app
