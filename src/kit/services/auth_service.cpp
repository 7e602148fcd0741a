/*
 * Keeps the app's signed-in user and drives Google sign-in through the system browser. A sign-in
 * opens a loopback listener, sends the browser to the consent address, checks the redirect, trades
 * the code for tokens and hands those to Firebase. Re-authentication shares the steps up to the
 * tokens, then compares identities instead of calling Firebase. The Firebase client is made in the
 * constructor when a default app exists, otherwise on the first sign-in. The flows are coroutines
 * that can outlast the service, so they copy the shared alive flag before waiting and test it
 * afterwards.
 */
#include "auth_service.h"

#include "app_build_settings.h"
#include "loopback_redirect_listener.h"
#include "platform/json_nesting.h"
#include "service_errors.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>

namespace app {

namespace {

// Used for every setup failure in signInWithGoogle, whatever the underlying cause was.
const QString kFirebaseRequired = QStringLiteral(
    "Google Sign-In requires Firebase to be initialized. Ensure Firebase.initializeApp() "
    "succeeds and desktop Firebase is configured.");
const QString kFirebaseRequiredForSwitch = QStringLiteral(
    "Google Sign-In requires Firebase to be initialized. Ensure Firebase.initializeApp() "
    "succeeds and Android is configured (google-services.json + Gradle plugin).");

// Query and form values are percent-encoded in full (only unreserved
// characters stay as they are).
QByteArray encodePairs(const QList<QPair<QString, QString>> &pairs)
{
    // A space becomes %20 and not '+': "openid email profile" goes out as
    // "openid%20email%20profile". Pairs keep the order given, and an empty list gives empty bytes.
    QByteArray out;
    for (const auto &[key, value] : pairs) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

// An empty text becomes an invalid QVariant, so a reader can tell an unknown value from a real
// one.
QVariant nullable(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// A token field: a non-empty text, or nothing.
QString tokenField(const nlohmann::json &body, const char *name)
{
    // A missing field, a null and a number all end up as an empty string, so callers need just one
    // isEmpty() test and get<std::string>() cannot throw on a wrong type.
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// QStringLiteral accepts nothing but string literals, so each macro must expand to one, and the
// values are fixed when the program is compiled.
OAuthSettings OAuthSettings::fromBuild()
{
    return OAuthSettings{
        QStringLiteral(LW_OAUTH_CLIENT_ID),
        QStringLiteral(LW_OAUTH_CLIENT_SECRET),
        QUrl(QStringLiteral(LW_OAUTH_AUTHORIZATION_ENDPOINT)),
        QUrl(QStringLiteral(LW_OAUTH_TOKEN_ENDPOINT)),
    };
}

AuthService::AuthService(AuthServiceDependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // Without a default app no client is asked for; signInWithGoogle initializes Firebase and
    // attaches one later.
    if (!firebaseAppExists() || !m_deps.makeAuth) {
        return;
    }
    try {
        attachClient(m_deps.makeAuth());
    } catch (...) {
        // No client: the service starts signed out and a sign-in tries again.
        m_auth.reset();
    }
}

// Coroutines hold their own copy of the pointer, so the flag can still be read after the service
// is gone. It turns false before the members are destroyed.
AuthService::~AuthService()
{
    *m_alive = false;
}

bool AuthService::firebaseAppExists() const
{
    return m_deps.core && !m_deps.core->apps().isEmpty();
}

// Stores the client, takes over a user it already has, then follows its changes. A null client
// throws before anything is stored.
void AuthService::attachClient(std::shared_ptr<plugins::FirebaseAuth> auth)
{
    if (!auth) {
        throw Exception(kFirebaseRequired);
    }
    m_auth = std::move(auth);
    if (const auto user = m_auth->currentUser()) {
        m_currentUser = userMap(*user);
    }
    // Lives as long as the service.
    m_userChanges =
        m_auth->onAuthStateChanged([this](const std::optional<plugins::FirebaseUser> &user) {
            // No user in the notification clears the map, so isSignedIn() turns false before
            // changed() is emitted and QML reads the new state.
            m_currentUser = user ? std::optional<UserMap>(userMap(*user)) : std::nullopt;
            emit changed();
        });
}

// All four keys are present in every map; an unknown email, name or photo has a null value rather
// than a missing key. Being static, it can be used after the service has been destroyed.
AuthService::UserMap AuthService::userMap(const plugins::FirebaseUser &user)
{
    return UserMap{
        {QStringLiteral("uid"), user.uid},
        {QStringLiteral("email"), nullable(user.email)},
        {QStringLiteral("displayName"), nullable(user.displayName)},
        {QStringLiteral("photoURL"), nullable(user.photoUrl)},
    };
}

// Asks the client for its present user instead of reading m_currentUser, because the map does not
// carry the provider list. A user signed in by another provider alone gives false.
bool AuthService::isGoogleSignedIn() const
{
    if (!m_auth) {
        return false;
    }
    const auto user = m_auth->currentUser();
    if (!user) {
        return false;
    }
    return std::any_of(user->providerData.begin(), user->providerData.end(), [](const auto &info) {
        return info.providerId == QLatin1String(plugins::kGoogleProviderId);
    });
}

QString AuthService::_generateRandomString(int length)
{
    static const char kCharset[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Leaves out the terminating zero: 63 bytes make 62 characters, so bounded() yields indexes 0
    // to 61.
    constexpr quint32 kCount = sizeof(kCharset) - 1;
    QString out;
    out.reserve(length);
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) {
        out += QLatin1Char(kCharset[random->bounded(kCount)]);
    }
    return out;
}

QString AuthService::makeCodeVerifier()
{
    // 64 characters of the unreserved set (RFC 7636 allows 43 to 128).
    static const char kCharset[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    // 52 letters, 10 digits and 4 signs make 66 characters; the terminating zero is not among
    // them.
    constexpr quint32 kCount = sizeof(kCharset) - 1;
    QString out;
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < 64; ++i) {
        out += QLatin1Char(kCharset[random->bounded(kCount)]);
    }
    return out;
}

// A SHA-256 digest has 32 bytes, which is 44 characters in Base64 with one trailing '='. PKCE
// wants the URL alphabet without padding, so the result has 43. The verifier is plain ASCII, so
// toLatin1() loses nothing.
QString AuthService::codeChallengeFor(const QString &verifier)
{
    const QByteArray digest =
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl AuthService::consentUrl(const OAuthSettings &oauth, const QString &redirectUri,
                             const QString &state, const QString &codeChallenge)
{
    QUrl url = oauth.authorizationEndpoint;
    const QByteArray query = encodePairs({
        {QStringLiteral("client_id"), oauth.clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), QStringLiteral("openid email profile")},
        {QStringLiteral("state"), state},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("code_challenge"), codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    });
    // The query is already encoded, and strict mode keeps its escapes as they are; decoded mode
    // would turn %20 into %2520. Setting it replaces a query the endpoint address may already
    // have.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<std::optional<AuthService::UserMap>> AuthService::signInWithGoogle(bool)
{
    if (!m_auth) {
        try {
            if (!firebaseAppExists()) {
                if (!m_deps.core) {
                    throw Exception(kFirebaseRequired);
                }
                // Copied before the wait, since m_alive itself may not be touched once the service
                // is destroyed.
                auto alive = m_alive;
                co_await m_deps.core->initializeApp(std::nullopt);
                if (!*alive) {
                    co_return std::nullopt;
                }
            }
            // Tested again because an overlapping sign-in may have attached a client while this
            // one waited for Firebase.
            if (!m_auth) {
                if (!m_deps.makeAuth) {
                    throw Exception(kFirebaseRequired);
                }
                attachClient(m_deps.makeAuth());
            }
        } catch (...) {
            throw Exception(kFirebaseRequired);
        }
    }
    try {
        co_return co_await _signInWithGoogleDesktop();
    } catch (...) {
        // Whatever type was thrown below, callers get an app::Exception and need to catch just
        // that.
        throw Exception(errorTextForm(std::current_exception()));
    }
}

QCoro::Task<std::optional<AuthService::UserMap>> AuthService::_signInWithGoogleDesktop()
{
    try {
        co_return co_await signInDesktopSteps();
    } catch (...) {
        const QString text = errorTextForm(std::current_exception());
        // Catches a refusal that arrives as an exception. If the token endpoint answers 400 with
        // "access_denied" in its body, exchangeCode throws with that body in the text, and the
        // result is "declined" instead of an error.
        if (text.contains(QLatin1String("access_denied"))) {
            co_return std::nullopt;
        }
        throw Exception(QStringLiteral("Desktop Google Sign-In failed: ") + text);
    }
}

QCoro::Task<std::optional<AuthService::GoogleTokens>> AuthService::googleTokens()
{
    // The listener belongs to this sign-in alone and closes with it, on
    // every way out.
    auto listener = std::make_unique<LoopbackRedirectListener>();
    if (!listener->listen()) {
        throw Exception(QStringLiteral("Could not start the local sign-in listener"));
    }
    // The port is known only once the listener is open. The same address goes into the consent
    // request and the token request, because OAuth requires the two to match.
    const QString redirectUri = QStringLiteral("http://localhost:%1").arg(listener->port());
    const QString state = _generateRandomString();
    const QString verifier = makeCodeVerifier();
    const QUrl consent = consentUrl(m_deps.oauth, redirectUri, state, codeChallengeFor(verifier));

    const auto deps = m_deps; // the flow may outlive the service
    // With no openBrowser function the flow fails here at once instead of waiting out the redirect
    // time.
    const bool opened = deps.openBrowser ? co_await deps.openBrowser(consent) : false;
    if (!opened) {
        throw Exception(QStringLiteral("Could not launch browser for authentication"));
    }

    const std::optional<QUrlQuery> query = co_await listener->waitForRedirect(deps.redirectTimeout);
    // One redirect is all this flow takes, so the port is freed before the token request starts.
    listener->close();
    if (!query) {
        co_return std::nullopt; // the user never came back
    }
    // The state is tested before "error" and "code" are read, so a redirect that does not belong
    // to this attempt can neither cancel it nor supply a code.
    if (!query->hasQueryItem(QStringLiteral("state")) ||
        query->queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state) {
        throw Exception(QStringLiteral("Invalid state parameter - possible CSRF attack"));
    }
    if (query->hasQueryItem(QStringLiteral("error"))) {
        const QString error = query->queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        if (error == QLatin1String("access_denied")) {
            co_return std::nullopt;
        }
        throw Exception(QStringLiteral("OAuth error: ") + error);
    }
    if (!query->hasQueryItem(QStringLiteral("code"))) {
        throw Exception(QStringLiteral("No authorization code received"));
    }
    // Decoded here because encodePairs encodes it again: "4%2Fabc" becomes "4/abc" and is sent as
    // "4%2Fabc". Left encoded, it would go out as "4%252Fabc".
    const QString code = query->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);

    const QByteArray answer = co_await exchangeCode(code, redirectUri, verifier);
    const auto body = platform::json::parseOrDiscarded<nlohmann::json>(std::string_view(answer));
    if (body.is_discarded()) {
        // The answer holds tokens: it is never quoted.
        throw Exception(QStringLiteral("The token answer is not JSON"));
    }
    if (!body.is_object()) {
        throw Exception(QStringLiteral("The token answer is not a JSON object"));
    }
    GoogleTokens tokens{tokenField(body, "id_token"), tokenField(body, "access_token")};
    // One of the two tokens is enough here; reauthenticateWithGoogle itself insists on the ID
    // token.
    if (tokens.idToken.isEmpty() && tokens.accessToken.isEmpty()) {
        throw Exception(QStringLiteral("No tokens received from Google"));
    }
    co_return tokens;
}

QCoro::Task<std::optional<AuthService::UserMap>> AuthService::signInDesktopSteps()
{
    auto alive = m_alive;
    const std::optional<GoogleTokens> tokens = co_await googleTokens();
    if (!tokens) {
        co_return std::nullopt;
    }
    const QString idToken = tokens->idToken;
    const QString accessToken = tokens->accessToken;
    // The browser step can take minutes, so the service and its client are looked at again before
    // use.
    if (!*alive || !m_auth) {
        co_return std::nullopt;
    }
    // The local copy keeps the client alive during the call even if the service is destroyed
    // meanwhile.
    auto auth = m_auth;
    const plugins::FirebaseUser user =
        co_await auth->signInWithGoogleCredential(idToken, accessToken);
    // Firebase has signed the user in, so the caller still gets the user, but no member is written
    // and no signal sent.
    if (!*alive) {
        co_return userMap(user);
    }
    // Set here as well as in the auth listener, so the state is current when the caller resumes,
    // whichever comes first.
    m_currentUser = userMap(user);
    emit changed();
    // Never co_return a member: QCoro 0.8 moves from an lvalue it is given.
    co_return userMap(user);
}

// Reads the middle one of the token's three dot-separated parts; the other two are merely counted.
// Every failure gives an empty string.
QString AuthService::subjectOfIdToken(const QString &idToken)
{
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        return {};
    }
    // Aborting on errors matters: by default Qt skips invalid characters and would decode a
    // damaged part into other bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    const auto payload =
        platform::json::parseOrDiscarded<nlohmann::json>(std::string_view(*decoded));
    // Also false for a discarded value, so text that is not JSON ends here too.
    if (!payload.is_object()) {
        return {};
    }
    return tokenField(payload, "sub");
}

QString AuthService::signedInGoogleSubject() const
{
    if (!m_auth) {
        return {};
    }
    const auto user = m_auth->currentUser();
    if (!user) {
        return {};
    }
    static const QLatin1String kFederatedPrefix("https://accounts.google.com/");
    for (const auto &info : user->providerData) {
        if (info.providerId == QLatin1String(plugins::kGoogleProviderId) && !info.uid.isEmpty()) {
            return info.uid.startsWith(kFederatedPrefix) ? info.uid.mid(kFederatedPrefix.size())
                                                         : info.uid;
        }
    }
    return {};
}

QCoro::Task<std::optional<AuthService::UserMap>> AuthService::reauthenticateWithGoogle()
{
    const QString expected = isGoogleSignedIn() ? signedInGoogleSubject() : QString();
    if (expected.isEmpty()) {
        throw Exception(QStringLiteral("No Google account is signed in"));
    }
    // A non-empty subject implies a client with a user, so this dereference holds. The uid is kept
    // as well, to notice a different Firebase user with the same Google identity.
    const QString expectedUid = m_auth->currentUser()->uid;
    auto alive = m_alive;
    std::optional<GoogleTokens> tokens;
    try {
        tokens = co_await googleTokens();
    } catch (...) {
        const QString text = errorTextForm(std::current_exception());
        if (text.contains(QLatin1String("access_denied"))) {
            co_return std::nullopt;
        }
        throw Exception(QStringLiteral("Desktop Google Sign-In failed: ") + text);
    }
    if (!tokens) {
        co_return std::nullopt;
    }
    if (tokens->idToken.isEmpty()) {
        throw Exception(QStringLiteral("Google did not confirm which account signed in"));
    }
    const QString subject = subjectOfIdToken(tokens->idToken);
    if (subject.isEmpty()) {
        throw Exception(QStringLiteral("Google's answer could not be read"));
    }
    // The signed-in user may have changed while the browser was open.
    if (!*alive || subject != expected || signedInGoogleSubject() != expected ||
        !m_auth->currentUser() || m_auth->currentUser()->uid != expectedUid) {
        // The order of the tests matters: the alive flag comes before any member, and a lost
        // client gives an empty subject, which differs from the expected one, before m_auth is
        // dereferenced.
        throw Exception(
            QStringLiteral("The Google account does not match the one signed in to this app"));
    }
    co_return userMap(*m_auth->currentUser());
}

QCoro::Task<QByteArray> AuthService::exchangeCode(QString code, QString redirectUri,
                                                  QString verifier)
{
    // A copy, so the settings stay valid in the coroutine while it waits.
    const auto deps = m_deps;
    QNetworkAccessManager network;
    QNetworkRequest request(deps.oauth.tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(int(deps.tokenTimeout.count()));
    const QByteArray form = encodePairs({
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), deps.oauth.clientId},
        {QStringLiteral("client_secret"), deps.oauth.clientSecret},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code_verifier"), verifier},
    });
    // Declared after the manager and so destroyed before it; the manager, as the reply's parent,
    // would otherwise delete it first.
    std::unique_ptr<QNetworkReply> reply(network.post(request, form));
    co_await reply.get();
    const QByteArray body = reply->readAll();
    // Network failures do not throw from the wait, so the outcome is read from the status. It is 0
    // when no HTTP answer came, such as after a refused connection.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        // No answer at all: say why without quoting the request.
        throw Exception(QStringLiteral("Token exchange failed: ") + reply->errorString());
    }
    if (status != 200) {
        throw Exception(QStringLiteral("Token exchange failed: ") + QString::fromUtf8(body));
    }
    co_return body;
}

// Signs out first, so a user who then declines the new sign-in stays signed out. If signing out
// throws, no browser opens.
QCoro::Task<std::optional<AuthService::UserMap>> AuthService::switchGoogleAccount()
{
    if (!m_auth) {
        throw Exception(kFirebaseRequiredForSwitch);
    }
    auto auth = m_auth;
    auto alive = m_alive;
    co_await auth->signOut();
    if (!*alive) {
        co_return std::nullopt;
    }
    co_return co_await signInWithGoogle();
}

QCoro::Task<void> AuthService::signOut()
{
    if (m_auth) {
        auto auth = m_auth;
        auto alive = m_alive;
        co_await auth->signOut();
        if (!*alive) {
            co_return;
        }
    }
    // Reached without a client too. If the client's signOut() throws, this is skipped and the
    // exception goes to the caller.
    m_currentUser.reset();
    emit changed();
}

} // namespace app
