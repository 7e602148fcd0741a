#include "biometric_service.h"

#include "vellum/app.h"
#include "vellum/messenger.h"

namespace app {

namespace {

// Stands in when there is no engine: every call is a missing platform service.
class MissingLocalAuth final : public plugins::LocalAuth
{
public:
    // Not a coroutine: it throws at the call itself, not when the task is awaited. Callers must
    // therefore make the call inside their try block, as the service does.
    QCoro::Task<bool> isDeviceSupported() override { throw missing(); }
    QCoro::Task<bool> canCheckBiometrics() override { throw missing(); }
    QCoro::Task<QList<plugins::BiometricKind>> availableBiometrics() override { throw missing(); }
    QCoro::Task<bool> authenticate(QString, plugins::AuthenticationOptions) override
    {
        throw missing();
    }

private:
    static vellum::PlatformException missing()
    {
        return vellum::PlatformException(QString::fromLatin1(vellum::kUnimplemented),
                                         QStringLiteral("No local authentication"));
    }
};

} // namespace

BiometricService::BiometricService(std::shared_ptr<plugins::LocalAuth> localAuth, QObject *parent)
    : QObject(parent)
    , _localAuth(std::move(localAuth))
{
    // An interface passed in wins; otherwise one is built here, so the methods can use _localAuth
    // without a null test.
    if (!_localAuth) {
        auto *binding = vellum::AppBinding::instance();
        if (binding) {
            _localAuth = plugins::LocalAuth::overChannel(binding->messenger());
        } else {
            _localAuth = std::make_shared<MissingLocalAuth>();
        }
    }
}

// A supported device is enough, even with no biometrics enrolled. Otherwise both answers must
// agree: canCheck true with an empty list gives false.
QCoro::Task<bool> BiometricService::isBiometricAvailable()
{
    auto localAuth = _localAuth;
    try {
        if (co_await localAuth->isDeviceSupported()) {
            co_return true;
        }
        // Both are always asked.
        const bool canCheck = co_await localAuth->canCheckBiometrics();
        const QList<plugins::BiometricKind> kinds = co_await localAuth->availableBiometrics();
        co_return canCheck && !kinds.isEmpty();
    } catch (const vellum::PlatformException &) {
        co_return false;
    }
}

QCoro::Task<QList<plugins::BiometricKind>> BiometricService::getAvailableBiometrics()
{
    auto localAuth = _localAuth;
    try {
        co_return co_await localAuth->availableBiometrics();
    } catch (const vellum::PlatformException &) {
        co_return QList<plugins::BiometricKind>();
    }
}

QCoro::Task<QString> BiometricService::getBiometricDescription()
{
    using plugins::BiometricKind;
    // A platform failure arrives as an empty list and so ends in the general text. With several
    // kinds the first match wins: face and fingerprint together give "Face Unlock".
    const QList<BiometricKind> kinds = co_await getAvailableBiometrics();
    if (kinds.contains(BiometricKind::Face)) {
        co_return QStringLiteral("Face Unlock");
    }
    if (kinds.contains(BiometricKind::Fingerprint)) {
        co_return QStringLiteral("Fingerprint");
    }
    if (kinds.contains(BiometricKind::Iris)) {
        co_return QStringLiteral("Iris Scan");
    }
    co_return QStringLiteral("Device Authentication");
}

// For an account named "Savings" this gives "Unlock Savings using device authentication".
QString BiometricService::reasonFor(const QString &accountName)
{
    return QStringLiteral("Unlock ") + accountName + QStringLiteral(" using device authentication");
}

// The order is the order of the attempts: the defaults first, then the variants, then the defaults
// once more.
QList<plugins::AuthenticationOptions> BiometricService::authenticationAttempts()
{
    const plugins::AuthenticationOptions defaults; // not biometric-only, sensitive, not sticky
    plugins::AuthenticationOptions notSticky;
    notSticky.stickyAuth = false;
    plugins::AuthenticationOptions errorDialogs;
    errorDialogs.useErrorDialogs = true;
    plugins::AuthenticationOptions notStickyWithDialogs;
    notStickyWithDialogs.stickyAuth = false;
    notStickyWithDialogs.useErrorDialogs = true;
    return {defaults, notSticky, errorDialogs, notStickyWithDialogs, defaults};
}

QCoro::Task<bool> BiometricService::authenticateForAccount(QString accountName)
{
    auto localAuth = _localAuth;
    try {
        if (!co_await isBiometricAvailable()) {
            co_return false;
        }
        const QString reason = reasonFor(accountName);
        // Only an exception leads to the next set. If the first throws and the second returns
        // false, the result is false and the other three are not tried.
        for (const plugins::AuthenticationOptions &options : authenticationAttempts()) {
            try {
                // A refused check is the user's answer: no second prompt.
                co_return co_await localAuth->authenticate(reason, options);
            } catch (...) {
                // This interface did not take these options: try the next set.
            }
        }
        // Reached when every set threw; the account then stays locked, as after a refusal.
        co_return false;
    } catch (...) {
        co_return false;
    }
}

} // namespace app
