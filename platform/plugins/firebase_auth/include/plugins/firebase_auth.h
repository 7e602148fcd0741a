// Firebase Auth: sign-in with a Google credential, the current user, sign-out
// and the auth-state stream. The app talks to FirebaseAuth; the host's plugin
// (and tools and tests) use FirebaseAuthRest, which calls the identity
// toolkit and secure-token services and keeps the signed-in user across
// restarts in the OS keyring.
#pragma once

#include "plugins/firebase_core.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace plugins {

namespace internal {
class AuthListeners;
}

struct UserInfo
{
    QString providerId; // "google.com" for the Google provider
    QString uid;
    QString email;
    QString displayName;
    QString photoUrl;
    bool operator==(const UserInfo &) const = default;
};

struct FirebaseUser
{
    QString uid;
    QString email;       // may be empty
    QString displayName; // may be empty
    QString photoUrl;    // may be empty
    QList<UserInfo> providerData;
    bool operator==(const FirebaseUser &) const = default;

    QCborValue toCbor() const;
    static FirebaseUser fromCbor(const QCborValue &value);
};

inline constexpr const char *kGoogleProviderId = "google.com";

using AuthStateListener = std::function<void(const std::optional<FirebaseUser> &user)>;

class FirebaseAuth
{
public:
    virtual ~FirebaseAuth() = default;
    virtual std::optional<FirebaseUser> currentUser() const = 0;
    // Every change of the signed-in user (sign-in, sign-out, a different
    // user). A new listener first gets the current state, on the next turn
    // of the event loop (once the kept user has been read at start).
    [[nodiscard]] virtual ListenerHandle onAuthStateChanged(AuthStateListener listener) = 0;
    // Signs in with a Google credential; either token may be empty, not both.
    virtual QCoro::Task<FirebaseUser> signInWithGoogleCredential(QString idToken,
                                                                 QString accessToken) = 0;
    virtual QCoro::Task<void> signOut() = 0;

    // The host's auth plugin over the messenger.
    static std::unique_ptr<FirebaseAuth> overChannel(vellum::Messenger &messenger);
};

// Where the signed-in user (with its refresh token) is kept between runs.
// It is a secret: implementations keep it in the OS keyring or an owner-only
// file, never in a log.
class CredentialVault
{
public:
    virtual ~CredentialVault() = default;
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<void> write(QString value) = 0;
    virtual QCoro::Task<void> remove() = 0;

    static std::unique_ptr<CredentialVault> inMemory();
};

// The keyring service the auth plugin keeps its user under, apart from the
// app's protected-storage entries.
inline constexpr const char *kAuthVaultService = "ledgerwick-firebase-auth";

// A value kept under the key `account` in the host plugins' secret store: the
// keyring under `service`, or where no keyring is reachable the store's
// owner-only file at fallbackPath.
std::unique_ptr<CredentialVault>
keyringVault(QString account, QString fallbackPath,
             QString service = QString::fromLatin1(kAuthVaultService));
// The default fallback file of the auth plugin (in the user's data folder).
QString defaultAuthFallbackPath();

class FirebaseAuthRest final : public QObject, public FirebaseAuth
{
    Q_OBJECT
public:
    // Starts reading the kept user from the vault at once.
    FirebaseAuthRest(FirebaseOptions options, FirebaseEndpoints endpoints,
                     std::shared_ptr<CredentialVault> vault, QObject *parent = nullptr);
    ~FirebaseAuthRest() override;

    std::optional<FirebaseUser> currentUser() const override;
    [[nodiscard]] ListenerHandle onAuthStateChanged(AuthStateListener listener) override;
    QCoro::Task<FirebaseUser> signInWithGoogleCredential(QString idToken,
                                                         QString accessToken) override;
    QCoro::Task<void> signOut() override;

    // Completes once the kept user has been read (or found absent).
    QCoro::Task<void> waitUntilRestored();
    bool isRestored() const { return m_restored; }

    // A valid ID token of the current user, refreshed when it is (about to
    // be) expired or when forced. Fails with "no-current-user" when signed
    // out; a refresh token the service refuses signs the user out.
    QCoro::Task<QString> idToken(bool forceRefresh = false);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

Q_SIGNALS:
    void restored();

private:
    QCoro::Task<void> restore();
    QCoro::Task<Json> post(QUrl url, QByteArray body, QByteArray contentType);
    QCoro::Task<void> persist();
    void setUser(std::optional<FirebaseUser> user);
    void notifyListeners();
    QUrl endpoint(const QUrl &base, const QString &method) const;

    FirebaseOptions m_options;
    FirebaseEndpoints m_endpoints;
    std::shared_ptr<CredentialVault> m_vault;
    std::unique_ptr<class RestTransport> m_transport;
    std::chrono::milliseconds m_timeout{30000};

    std::optional<FirebaseUser> m_user;
    QString m_refreshToken;
    QString m_idToken;
    QDateTime m_idTokenExpiry;
    bool m_restored = false;

    std::unique_ptr<internal::AuthListeners> m_listeners;
};

} // namespace plugins
