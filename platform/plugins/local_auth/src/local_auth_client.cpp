/*
 * Asks the host about the device's check of the user and turns its CBOR answers into booleans and
 * biometric kinds. Each public method goes through call(), which adds the channel's name; those
 * that expect yes or no go through callBool() first, which rejects other answers. Kind names are
 * translated in both directions by one shared table.
 */
#include "plugins/channel_client.h"
#include "plugins/local_auth.h"
#include "vellum/messenger.h"

#include <QCborArray>
#include <QCborMap>
#include <QPointer>
#include <array>
#include <utility>

namespace plugins {

namespace {

// Both directions of the name lookup read this table, so a new kind needs a row here. The size
// must grow with it: a size larger than the rows leaves entries with a null name.
constexpr std::array<std::pair<BiometricKind, const char *>, 5> kKindNames = {{
    {BiometricKind::Face, "face"},
    {BiometricKind::Fingerprint, "fingerprint"},
    {BiometricKind::Iris, "iris"},
    {BiometricKind::Weak, "weak"},
    {BiometricKind::Strong, "strong"},
}};

// Outside the coroutines: GCC 12 cannot keep string literals in an awaited
// expression's frame.
const QString kChannel = QLatin1String(kLocalAuthChannel);
const QString kIsDeviceSupported = QStringLiteral("isDeviceSupported");
const QString kCanCheckBiometrics = QStringLiteral("canCheckBiometrics");
const QString kGetAvailableBiometrics = QStringLiteral("getAvailableBiometrics");
const QString kAuthenticate = QStringLiteral("authenticate");

QCborMap authenticateArgs(const QString &reason, const AuthenticationOptions &options)
{
    QCborMap map;
    map.insert(QStringLiteral("localizedReason"), reason);
    map.insert(QStringLiteral("biometricOnly"), options.biometricOnly);
    map.insert(QStringLiteral("sensitiveTransaction"), options.sensitiveTransaction);
    map.insert(QStringLiteral("stickyAuth"), options.stickyAuth);
    map.insert(QStringLiteral("useErrorDialogs"), options.useErrorDialogs);
    return map;
}

// Names the table does not know are dropped, so ["face", "other", "iris"] gives Face and Iris. An
// answer that is not a list gives an empty one.
QList<BiometricKind> kindsFrom(const QCborValue &answer)
{
    QList<BiometricKind> kinds;
    for (const QCborValue &name : answer.toArray()) {
        if (const auto kind = biometricKindFromName(name.toString())) {
            kinds.append(*kind);
        }
    }
    return kinds;
}

[[noreturn]] void throwNotABoolean()
{
    throw vellum::PlatformException(QStringLiteral("bad_reply"),
                                    QStringLiteral("Local authentication answered something "
                                                   "other than yes or no"));
}

class ChannelLocalAuth final : public LocalAuth
{
public:
    explicit ChannelLocalAuth(vellum::Messenger &messenger)
        : m_messenger(&messenger)
    {
    }

    QCoro::Task<bool> isDeviceSupported() override { return callBool(kIsDeviceSupported, {}); }
    QCoro::Task<bool> canCheckBiometrics() override { return callBool(kCanCheckBiometrics, {}); }
    QCoro::Task<QList<BiometricKind>> availableBiometrics() override
    {
        const QCborValue answer = co_await call(kGetAvailableBiometrics, QCborValue());
        co_return kindsFrom(answer);
    }
    QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options) override
    {
        // Not a coroutine itself: the arguments are packed at once and callBool()'s task is handed
        // on.
        return callBool(kAuthenticate, authenticateArgs(reason, options));
    }

private:
    QCoro::Task<QCborValue> call(QString method, QCborValue args)
    {
        return callChannel(m_messenger, kChannel, std::move(method), std::move(args));
    }

    QCoro::Task<bool> callBool(QString method, QCborValue args)
    {
        const QCborValue answer = co_await call(method, args);
        // toBool() gives false for a value that is not a boolean, so without this test a malformed
        // reply would look like a user who failed the check.
        if (!answer.isBool()) {
            throwNotABoolean();
        }
        co_return answer.toBool();
    }

    // Turns null when the messenger is destroyed, so this client neither owns the messenger nor
    // keeps a dangling pointer to it.
    QPointer<vellum::Messenger> m_messenger;
};

} // namespace

QString biometricKindName(BiometricKind kind)
{
    return nameOf(kKindNames, kind);
}

std::optional<BiometricKind> biometricKindFromName(const QString &name)
{
    return valueOf<BiometricKind>(kKindNames, name);
}

std::unique_ptr<LocalAuth> LocalAuth::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelLocalAuth>(messenger);
}

} // namespace plugins
