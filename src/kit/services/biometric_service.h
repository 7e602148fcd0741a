// The device's own check (biometrics or the device credential) for unlocking
// an account, over the local-authentication service.
#pragma once

#include "plugins/local_auth.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace app {

class BiometricService : public QObject
{
    Q_OBJECT
public:
    // Without a client: the engine's local-authentication channel.
    explicit BiometricService(std::shared_ptr<plugins::LocalAuth> localAuth = {},
                              QObject *parent = nullptr);

    QCoro::Task<bool> isBiometricAvailable();
    QCoro::Task<QList<plugins::BiometricKind>> getAvailableBiometrics();
    QCoro::Task<QString> getBiometricDescription();
    // Never fails: every error answers false.
    QCoro::Task<bool> authenticateForAccount(QString accountName);

    // The option sets tried in turn, from the interface's defaults to those
    // that older interfaces accept (biometric-only always off).
    static QList<plugins::AuthenticationOptions> authenticationAttempts();
    static QString reasonFor(const QString &accountName);

private:
    std::shared_ptr<plugins::LocalAuth> _localAuth;
};

} // namespace app
