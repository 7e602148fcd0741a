// The device's own check of the user (biometrics, or the device's PIN or
// password), app side. Linux has no such check: the device reports itself
// unsupported with no biometrics, and the app falls back to its passwords.
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace plugins {

inline constexpr const char *kLocalAuthChannel = "ledgerwick/local_auth";

// Names on the channel: "face", "fingerprint", "iris", "weak", "strong".
enum class BiometricKind
{
    Face,
    Fingerprint,
    Iris,
    Weak,
    Strong
};

QString biometricKindName(BiometricKind kind);
std::optional<BiometricKind> biometricKindFromName(const QString &name);

struct AuthenticationOptions
{
    bool biometricOnly = false;
    bool sensitiveTransaction = true;
    // Keep the check going when the app goes to the background.
    bool stickyAuth = false;
    bool useErrorDialogs = true;
};

class LocalAuth
{
public:
    virtual ~LocalAuth() = default;
    // Whether the device can check the user at all (biometrics or its own credential).
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<QList<BiometricKind>> availableBiometrics() = 0;
    // Shows the platform's prompt with the reason; true when the user passed.
    virtual QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options) = 0;

    // Platform failures throw vellum::PlatformException ("unimplemented"
    // without the host plugin, "not_available" where the device has no check).
    static std::unique_ptr<LocalAuth> overChannel(vellum::Messenger &messenger);
};

} // namespace plugins
