// The sign-in state of the app: the signed-in Firebase user, Google sign-in
// on the desktop (authorization code with a loopback redirect and PKCE) and
// sign-out.
#pragma once

#include "plugins/firebase_auth.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace app {

// The desktop OAuth client and Google's endpoints (build settings).
struct OAuthSettings
{
    QString clientId;
    QString clientSecret;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;

    static OAuthSettings fromBuild();
};

// What the service works with; the app fills it from the engine's channels,
// tests from local fakes.
struct AuthServiceDependencies
{
    // The app's Firebase core (whether a default app exists, and making it).
    std::shared_ptr<plugins::FirebaseCore> core;
    // The default app's Auth client; asked only once a default app exists.
    std::function<std::shared_ptr<plugins::FirebaseAuth>()> makeAuth;
    // Opens an address in the system browser; false when it could not.
    std::function<QCoro::Task<bool>(QUrl)> openBrowser;
    OAuthSettings oauth = OAuthSettings::fromBuild();
    // How long a sign-in waits for the browser's redirect.
    std::chrono::milliseconds redirectTimeout = std::chrono::minutes(5);
    // The token request's time-out.
    std::chrono::milliseconds tokenTimeout = std::chrono::seconds(30);
};

class AuthService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap currentUser READ currentUserMap NOTIFY changed)
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY changed)
    Q_PROPERTY(bool isGoogleSignedIn READ isGoogleSignedIn NOTIFY changed)
public:
    using UserMap = QVariantMap;

    explicit AuthService(AuthServiceDependencies deps, QObject *parent = nullptr);
    ~AuthService() override;

    // "uid", "email", "displayName" and "photoURL" (an invalid value, null in
    // QML, when unknown), or
    // nothing when nobody is signed in.
    [[nodiscard]] const std::optional<UserMap> &currentUser() const { return m_currentUser; }
    [[nodiscard]] QVariantMap currentUserMap() const { return m_currentUser.value_or(UserMap()); }
    [[nodiscard]] bool isSignedIn() const { return m_currentUser.has_value(); }
    [[nodiscard]] bool isGoogleSignedIn() const;

    // The signed-in user, or nothing when the user declined or gave up.
    // Throws app::Exception with the failure's text form.
    QCoro::Task<std::optional<UserMap>> signInWithGoogle(bool forceAccountChooser = true);
    QCoro::Task<std::optional<UserMap>> switchGoogleAccount();
    QCoro::Task<void> signOut();

    // Proves that the person at the keyboard owns the signed-in Google
    // account: the same browser flow as signInWithGoogle, but the ID token's
    // subject is compared with the signed-in user's Google identity and no
    // Firebase call is made, so the signed-in user (and with it the cloud
    // copy the store follows) never changes. The signed-in user when the
    // identities match; nothing when the user declined or gave up. Throws
    // app::Exception before any browser opens when no Google user is signed
    // in, and when no ID token came back or it names another account.
    QCoro::Task<std::optional<UserMap>> reauthenticateWithGoogle();

    // The Google account id ("sub") in an ID token; empty when unreadable.
    [[nodiscard]] static QString subjectOfIdToken(const QString &idToken);
    // The signed-in user's Google account id: its Google provider entry's uid
    // in its raw form (the federated "https://accounts.google.com/<sub>"
    // form stripped); empty without a Google user.
    [[nodiscard]] QString signedInGoogleSubject() const;

    // The OAuth state value: 32 letters and digits from a secure source.
    [[nodiscard]] static QString _generateRandomString(int length = 32);
    // PKCE: a verifier and its S256 challenge.
    [[nodiscard]] static QString makeCodeVerifier();
    [[nodiscard]] static QString codeChallengeFor(const QString &verifier);
    // The consent address, parameters in the order Google documents them.
    [[nodiscard]] static QUrl consentUrl(const OAuthSettings &oauth, const QString &redirectUri,
                                         const QString &state, const QString &codeChallenge);

    [[nodiscard]] static UserMap userMap(const plugins::FirebaseUser &user);

signals:
    void changed();

private:
    struct GoogleTokens
    {
        QString idToken;
        QString accessToken;
    };

    QCoro::Task<std::optional<UserMap>> _signInWithGoogleDesktop();
    QCoro::Task<std::optional<UserMap>> signInDesktopSteps();
    // The browser flow up to Google's tokens; nothing when the user declined
    // or never came back. Throws with the flow's own messages.
    QCoro::Task<std::optional<GoogleTokens>> googleTokens();
    QCoro::Task<QByteArray> exchangeCode(QString code, QString redirectUri, QString verifier);
    void attachClient(std::shared_ptr<plugins::FirebaseAuth> auth);
    bool firebaseAppExists() const;

    AuthServiceDependencies m_deps;
    std::shared_ptr<plugins::FirebaseAuth> m_auth;
    plugins::ListenerHandle m_userChanges;
    std::optional<UserMap> m_currentUser;
    QNetworkAccessManager *m_network;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace app
