/*
 * Answers whether the device can check its user, and runs that check for an account.
 * BiometricService puts its questions to a LocalAuthentication client, which either forwards them
 * over the messenger or, without an engine, throws for each one. Authentication first asks for
 * availability, then tries several option sets until one gives a boolean. The two query methods
 * turn platform exceptions into false or an empty list, while authentication turns any exception
 * into false.
 */
#include "biometric_service.h"

#include "vellum/app.h"
#include "vellum/messenger.h"

#include <QCborArray>

namespace app {

namespace {

// Translates the interface into channel calls and reads the CBOR answers. It holds the messenger
// by reference, so the messenger must outlive this object and its running calls.
class ChannelLocalAuthentication final : public LocalAuthentication
{
public:
    explicit ChannelLocalAuthentication(vellum::Messenger &messenger)
        : m_messenger(messenger)
    {
    }
    QCoro::Task<bool> isDeviceSupported() override
    {
        const QCborValue v = co_await call(QStringLiteral("isDeviceSupported"));
        // An answer that is not a boolean counts as false.
        co_return v.toBool(false);
    }
    QCoro::Task<bool> canCheckBiometrics() override
    {
        const QCborValue v = co_await call(QStringLiteral("canCheckBiometrics"));
        co_return v.toBool(false);
    }
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() override
    {
        const QCborValue v = co_await call(QStringLiteral("getAvailableBiometrics"));
        QList<BiometricKind> kinds;
        for (const QCborValue &item : v.toArray()) {
            const QString name = item.toString();
            if (name == QLatin1String("face")) {
                kinds.append(BiometricKind::Face);
            } else if (name == QLatin1String("fingerprint")) {
                kinds.append(BiometricKind::Fingerprint);
            } else if (name == QLatin1String("iris")) {
                kinds.append(BiometricKind::Iris);
            } else if (name == QLatin1String("strong")) {
                kinds.append(BiometricKind::Strong);
            } else {
                // An unknown name, or an item that is not text and so reads as an empty string,
                // still adds an entry. The list then stays non-empty, which isBiometricAvailable
                // relies on.
                kinds.append(BiometricKind::Weak);
            }
        }
        co_return kinds;
    }
    QCoro::Task<QCborValue> authenticate(QString reason, QCborMap options) override
    {
        QCborMap args = options;
        // The reason travels in the same map as the options, under its own key.
        args.insert(QStringLiteral("localizedReason"), reason);
        co_return co_await call(QStringLiteral("authenticate"), args);
    }

private:
    // Method and arguments are taken by value, so the coroutine frame owns them while the call is
    // suspended.
    QCoro::Task<QCborValue> call(QString method, QCborMap args = {})
    {
        co_return co_await m_messenger.call(QString::fromLatin1(kLocalAuthChannel), method, args);
    }
    vellum::Messenger &m_messenger;
};

// Stands in when there is no engine: every call is a missing platform service.
class MissingLocalAuthentication final : public LocalAuthentication
{
public:
    // These overrides are not coroutines: they throw at the call itself, before a task exists.
    // Callers therefore need the call, not just the await, inside their try block.
    QCoro::Task<bool> isDeviceSupported() override { throw missing(); }
    QCoro::Task<bool> canCheckBiometrics() override { throw missing(); }
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() override { throw missing(); }
    QCoro::Task<QCborValue> authenticate(QString, QCborMap) override { throw missing(); }

private:
    static vellum::PlatformException missing()
    {
        return vellum::PlatformException(QString::fromLatin1(vellum::kUnimplemented),
                                         QStringLiteral("No local authentication"));
    }
};

} // namespace

std::shared_ptr<LocalAuthentication> LocalAuthentication::overChannel(vellum::Messenger &messenger)
{
    return std::make_shared<ChannelLocalAuthentication>(messenger);
}

BiometricService::BiometricService(std::shared_ptr<LocalAuthentication> localAuth, QObject *parent)
    : QObject(parent)
    , _localAuth(std::move(localAuth))
{
    if (!_localAuth) {
        auto *binding = vellum::AppBinding::instance();
        _localAuth = binding ? LocalAuthentication::overChannel(binding->messenger())
                             : std::make_shared<MissingLocalAuthentication>();
    }
}

QCoro::Task<bool> BiometricService::isBiometricAvailable()
{
    // The local copy keeps the client alive across the awaits, even if the service is destroyed
    // meanwhile.
    auto localAuth = _localAuth;
    try {
        // Device support alone is enough; the biometric questions are asked only when it is
        // absent, and then both must agree.
        if (co_await localAuth->isDeviceSupported()) {
            co_return true;
        }
        const bool canCheck = co_await localAuth->canCheckBiometrics();
        const QList<BiometricKind> kinds = co_await localAuth->getAvailableBiometrics();
        co_return canCheck && !kinds.isEmpty();
    } catch (const vellum::PlatformException &) {
        // Other exception types pass through to whoever awaits this.
        co_return false;
    }
}

QCoro::Task<QList<BiometricKind>> BiometricService::getAvailableBiometrics()
{
    auto localAuth = _localAuth;
    try {
        co_return co_await localAuth->getAvailableBiometrics();
    } catch (const vellum::PlatformException &) {
        co_return QList<BiometricKind>();
    }
}

QCoro::Task<QString> BiometricService::getBiometricDescription()
{
    // The order of the tests sets the preference: a device reporting fingerprint and face gives
    // "Face Unlock". An empty list, or one with only Weak or Strong, falls through to the general
    // wording.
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

QString BiometricService::reasonFor(const QString &accountName)
{
    return QStringLiteral("Unlock ") + accountName + QStringLiteral(" using device authentication");
}

QList<QCborMap> BiometricService::authenticationAttempts()
{
    // Every set leaves biometricOnly false. The defaults stand first and last, so a client that
    // never gives a boolean is asked five times.
    const QString biometricOnly = QStringLiteral("biometricOnly");
    const QString sensitive = QStringLiteral("sensitiveTransaction");
    const QString sticky = QStringLiteral("stickyAuth");
    const QString errorDialogs = QStringLiteral("useErrorDialogs");
    const QCborMap defaults{{biometricOnly, false}, {sensitive, true}, {sticky, false}};
    return {
        defaults,
        QCborMap{{biometricOnly, false}, {sticky, false}},
        QCborMap{{biometricOnly, false}, {errorDialogs, true}},
        QCborMap{{biometricOnly, false}, {sticky, false}, {errorDialogs, true}},
        defaults,
    };
}

QCoro::Task<bool> BiometricService::authenticateForAccount(QString accountName)
{
    auto localAuth = _localAuth;
    try {
        if (!co_await isBiometricAvailable()) {
            co_return false;
        }
        const QString reason = reasonFor(accountName);
        // Only a boolean ends the loop; an exception or any other answer moves on. If the first
        // set throws and the second answers true, the result is true after two calls.
        for (const QCborMap &options : authenticationAttempts()) {
            try {
                const QCborValue answer = co_await localAuth->authenticate(reason, options);
                if (answer.isBool()) {
                    // A refused check is the user's answer: no second prompt.
                    co_return answer.toBool();
                }
            } catch (...) {
                // This interface did not take these options: try the next set.
            }
        }
        // Reached when no option set produced a boolean.
        co_return false;
    } catch (...) {
        co_return false;
    }
}

} // namespace app
