/*
 * Signs a user in over HTTP by trading a Google token for an ID token and a refresh token, and
 * renews the ID token when it nears its end. Requests go through post(), which turns failures into
 * exceptions with usable codes. The signed-in state sits in memory and, as a JSON record with the
 * refresh token, in a vault: restore() reads it at construction, persist() writes it after a
 * sign-in or a changed refresh token, and signOut() clears both. A wait may outlast the client,
 * hence the QPointer checks before members are touched again.
 */
#include "auth_listeners.h"
#include "platform/json_nesting.h"
#include "plugins/firebase_auth.h"
#include "plugins/firebase_rest.h"

#include <QCborArray>
#include <QCborMap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace plugins {

namespace {

const QString kService = QStringLiteral("auth");

// A missing key, a value that is not a string and a non-object give an empty string, which callers
// take as absent. A JSON number therefore counts as absent too.
QString str(const Json &object, const char *key)
{
    if (object.is_object() && object.contains(key) && object[key].is_string()) {
        return QString::fromStdString(object[key].get<std::string>());
    }
    return {};
}

std::string std8(const QString &s)
{
    return s.toStdString();
}

QByteArray formField(const char *key, const QString &value)
{
    // The encoding keeps a value from splitting the form: "a&b" becomes "a%26b". The key is
    // written as it is.
    return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
}

// The identity services answer "INVALID_REFRESH_TOKEN" or "TOKEN_EXPIRED : ..."
// as the message; that word is the useful code.
FirebaseException refine(const FirebaseException &e)
{
    // "TOKEN_EXPIRED : more text" captures TOKEN_EXPIRED and becomes "token-expired", the spelling
    // idToken() compares with. A plain sentence such as "Bad request" does not match, and the
    // exception passes unchanged.
    static const QRegularExpression word(QStringLiteral("^([A-Z][A-Z_]+)(\\s*:.*)?$"));
    const auto match = word.match(e.message());
    if (match.hasMatch()) {
        return FirebaseException(
            e.service(), match.captured(1).toLower().replace(QLatin1Char('_'), QLatin1Char('-')),
            e.message());
    }
    return e;
}

QList<UserInfo> providersFrom(const Json &list)
{
    QList<UserInfo> out;
    if (!list.is_array()) {
        return out;
    }
    for (const auto &p : list) {
        UserInfo info{str(p, "providerId"), str(p, "rawId"), str(p, "email"), str(p, "displayName"),
                      str(p, "photoUrl")};
        if (info.uid.isEmpty()) {
            info.uid = str(p, "federatedId");
        }
        out.append(info);
    }
    return out;
}

// Uses the key names providersFrom() reads, "rawId" among them, so one parser serves both the
// service's answers and the kept record. The refresh token is not part of it; persist() adds that.
Json userToJson(const FirebaseUser &user)
{
    Json providers = Json::array();
    for (const auto &p : user.providerData) {
        providers.push_back({{"providerId", std8(p.providerId)},
                             {"rawId", std8(p.uid)},
                             {"email", std8(p.email)},
                             {"displayName", std8(p.displayName)},
                             {"photoUrl", std8(p.photoUrl)}});
    }
    return {{"uid", std8(user.uid)},
            {"email", std8(user.email)},
            {"displayName", std8(user.displayName)},
            {"photoUrl", std8(user.photoUrl)},
            {"providerUserInfo", providers}};
}

// Its coroutines finish without suspending, so with this vault restore() runs to its end inside
// the client's constructor.
class MemoryVault final : public CredentialVault
{
public:
    QCoro::Task<std::optional<QString>> read() override { co_return m_value; }
    QCoro::Task<void> write(QString value) override
    {
        m_value = std::move(value);
        co_return;
    }
    QCoro::Task<void> remove() override
    {
        m_value.reset();
        co_return;
    }

private:
    std::optional<QString> m_value;
};

} // namespace

std::unique_ptr<CredentialVault> CredentialVault::inMemory()
{
    return std::make_unique<MemoryVault>();
}

// The form sent over the channel, read back by fromCbor(). Its keys differ from the kept record's
// ("photoURL" here, "photoUrl" there; a provider's "uid" here, "rawId" there), so the two cannot
// be swapped.
QCborValue FirebaseUser::toCbor() const
{
    QCborArray providers;
    for (const auto &p : providerData) {
        providers.append(QCborMap{{QStringLiteral("providerId"), p.providerId},
                                  {QStringLiteral("uid"), p.uid},
                                  {QStringLiteral("email"), p.email},
                                  {QStringLiteral("displayName"), p.displayName},
                                  {QStringLiteral("photoURL"), p.photoUrl}});
    }
    return QCborMap{{QStringLiteral("uid"), uid},
                    {QStringLiteral("email"), email},
                    {QStringLiteral("displayName"), displayName},
                    {QStringLiteral("photoURL"), photoUrl},
                    {QStringLiteral("providerData"), providers}};
}

// Does not fail on odd input: a value that is not a map, or a missing key, leaves the fields
// empty.
FirebaseUser FirebaseUser::fromCbor(const QCborValue &value)
{
    const QCborMap m = value.toMap();
    auto text = [](const QCborMap &map, const char *key) {
        return map.value(QLatin1String(key)).toString();
    };
    FirebaseUser user{
        text(m, "uid"), text(m, "email"), text(m, "displayName"), text(m, "photoURL"), {}};
    for (const auto &p : m.value(QLatin1String("providerData")).toArray()) {
        const QCborMap pm = p.toMap();
        user.providerData.append({text(pm, "providerId"), text(pm, "uid"), text(pm, "email"),
                                  text(pm, "displayName"), text(pm, "photoURL")});
    }
    return user;
}

// A null vault is replaced by one in memory, so the other methods can use m_vault without a check;
// the user is then forgotten when the vault goes.
FirebaseAuthRest::FirebaseAuthRest(FirebaseOptions options, FirebaseEndpoints endpoints,
                                   std::shared_ptr<CredentialVault> vault, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_endpoints(std::move(endpoints))
    , m_vault(vault ? std::move(vault)
                    : std::shared_ptr<CredentialVault>(CredentialVault::inMemory()))
    , m_transport(std::make_unique<RestTransport>())
    , m_listeners(std::make_unique<internal::AuthListeners>())
{
    // Comes after the members are set up because it may run to its end at once, using the vault
    // and the listeners.
    restore();
}

FirebaseAuthRest::~FirebaseAuthRest() = default;

QCoro::Task<void> FirebaseAuthRest::restore()
{
    QPointer<FirebaseAuthRest> guard(this);
    // An own reference keeps the vault alive for the read even if the client is destroyed
    // meanwhile.
    std::shared_ptr<CredentialVault> vault = m_vault;
    std::optional<QString> kept;
    try {
        kept = co_await vault->read();
    } catch (...) {
        qWarning("firebase_auth: the signed-in user of the last run could not be read");
    }
    if (!guard) {
        co_return;
    }
    // A sign-in that finished meanwhile wins over the kept user.
    if (kept && !m_user) {
        const Json record = platform::json::parseOrDiscarded<Json>(kept->toStdString());
        const QString uid = str(record, "uid");
        const QString refresh = str(record, "refreshToken");
        // Both are needed: no ID token is kept, so the first idToken() call after a restart has to
        // trade the refresh token for one.
        if (!uid.isEmpty() && !refresh.isEmpty()) {
            // The uid check above also shows that the record is a JSON object, which
            // record.value() needs: on another type it throws.
            m_user = FirebaseUser{uid, str(record, "email"), str(record, "displayName"),
                                  str(record, "photoUrl"),
                                  providersFrom(record.value("providerUserInfo", Json()))};
            m_refreshToken = refresh;
        } else {
            qWarning("firebase_auth: the kept signed-in user is unreadable and was dropped");
        }
    }
    // Set before the signal, so code woken by it already sees the client as restored.
    m_restored = true;
    Q_EMIT restored();
    // Called directly and not through setUser(): listeners added before this point got no delayed
    // first call and must hear the state even if it is still "nobody", which setUser() would see
    // as no change.
    notifyListeners();
}

QCoro::Task<void> FirebaseAuthRest::waitUntilRestored()
{
    // The flag comes first because the signal may have been sent already, even inside the
    // constructor; waiting for it then would not end.
    if (!m_restored) {
        co_await qCoro(this, &FirebaseAuthRest::restored);
    }
}

std::optional<FirebaseUser> FirebaseAuthRest::currentUser() const
{
    return m_user;
}

ListenerHandle FirebaseAuthRest::onAuthStateChanged(AuthStateListener listener)
{
    // Before the restore no first call is queued, as restore() tells the listeners itself. The
    // state is read when the delayed call runs, not now.
    return m_listeners->add(std::move(listener), this, m_restored, [this] { return m_user; });
}

void FirebaseAuthRest::notifyListeners()
{
    m_listeners->notify(m_user);
}

void FirebaseAuthRest::setUser(std::optional<FirebaseUser> user)
{
    // Compared before the move, over the whole user: a second sign-in with identical data stays
    // silent, while a new photo or provider is announced.
    const bool changed = user != m_user;
    m_user = std::move(user);
    if (changed) {
        notifyListeners();
    }
}

QUrl FirebaseAuthRest::endpoint(const QUrl &base, const QString &method) const
{
    QUrl url = base;
    // A base path of "/v1" with "accounts:lookup" gives "/v1/accounts:lookup".
    url.setPath(base.path() + QLatin1Char('/') + method);
    url.setQuery(QStringLiteral("key=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(m_options.apiKey)));
    return url;
}

// Sends one request and gives its parsed body. After the wait it uses just the response and a
// constant, no members, since the client may be gone by then; callers check that themselves.
QCoro::Task<Json> FirebaseAuthRest::post(QUrl url, QByteArray body, QByteArray contentType)
{
    RestRequest request;
    request.verb = "POST";
    request.url = std::move(url);
    request.body = std::move(body);
    request.contentType = std::move(contentType);
    request.timeout = m_timeout;
    const RestResponse response = co_await m_transport->send(std::move(request));
    try {
        throwIfFailed(response, kService);
    } catch (const FirebaseException &e) {
        throw refine(e);
    }
    co_return parseBody(response, kService);
}

// Works in three steps: trade the Google token, look up the account, then store the result.
// Nothing is stored before both requests are over, so a failed sign-in leaves an earlier user
// signed in.
QCoro::Task<FirebaseUser> FirebaseAuthRest::signInWithGoogleCredential(QString idToken,
                                                                       QString accessToken)
{
    if (idToken.isEmpty() && accessToken.isEmpty()) {
        throw FirebaseException(kService, QStringLiteral("invalid-credential"),
                                QStringLiteral("A Google ID token or access token is needed"));
    }
    QByteArrayList fields;
    if (!idToken.isEmpty()) {
        fields << formField("id_token", idToken);
    }
    if (!accessToken.isEmpty()) {
        fields << formField("access_token", accessToken);
    }
    fields << formField("providerId", QString::fromLatin1(kGoogleProviderId));
    Json request = Json::object();
    // The credential travels as a form inside the JSON, for example
    // "id_token=abc&providerId=google.com" when there is no access token.
    request["postBody"] = fields.join('&').toStdString();
    request["requestUri"] = "http://localhost";
    request["returnIdpCredential"] = true;
    request["returnSecureToken"] = true;
    const QByteArray requestBody = QByteArray::fromStdString(request.dump());
    const QUrl signInUrl =
        endpoint(m_endpoints.identityToolkit, QStringLiteral("accounts:signInWithIdp"));
    QPointer<FirebaseAuthRest> guard(this);
    const Json answer = co_await post(signInUrl, requestBody, "application/json");
    if (!guard) {
        throw FirebaseException(kService, QStringLiteral("cancelled"), QStringLiteral("closed"));
    }
    const QString uid = str(answer, "localId");
    const QString newIdToken = str(answer, "idToken");
    const QString refresh = str(answer, "refreshToken");
    // An answer without these is refused before it can change the state: the uid names the user,
    // the ID token is needed for the lookup below, and the refresh token for later renewals.
    if (uid.isEmpty() || newIdToken.isEmpty() || refresh.isEmpty()) {
        throw FirebaseException(kService, QStringLiteral("internal"),
                                QStringLiteral("the sign-in answer lacks the user or its tokens"));
    }
    FirebaseUser user{
        uid, str(answer, "email"), str(answer, "displayName"), str(answer, "photoUrl"), {}};
    user.providerData.append({str(answer, "providerId"), str(answer, "federatedId"), user.email,
                              user.displayName, user.photoUrl});
    // The full provider list comes from the account lookup; the sign-in
    // answer names only the provider just used.
    try {
        // (Built outside the co_await: GCC 12 mis-compiles braced temporaries there.)
        Json lookupRequest = Json::object();
        lookupRequest["idToken"] = std8(newIdToken);
        const QByteArray lookupBody = QByteArray::fromStdString(lookupRequest.dump());
        const QUrl lookupUrl =
            endpoint(m_endpoints.identityToolkit, QStringLiteral("accounts:lookup"));
        const Json lookup = co_await post(lookupUrl, lookupBody, "application/json");
        const Json users = lookup.value("users", Json::array());
        if (users.is_array() && !users.empty()) {
            const auto providers = providersFrom(users[0].value("providerUserInfo", Json()));
            // An empty list leaves the single provider from the sign-in answer in place.
            if (!providers.isEmpty()) {
                user.providerData = providers;
            }
        }
    } catch (const FirebaseException &) {
        qWarning("firebase_auth: account lookup failed; provider list from the sign-in answer");
    }
    // The lookup was a second wait, so the client has to be checked again before its members are
    // written.
    if (!guard) {
        throw FirebaseException(kService, QStringLiteral("cancelled"), QStringLiteral("closed"));
    }
    // The tokens go in before setUser(), which calls the listeners directly: one that asks for
    // idToken() at once then gets the new user's token.
    m_idToken = newIdToken;
    // The lifetime comes as text in seconds: "1800" gives half an hour, while a missing,
    // unreadable, zero or negative one counts as 3600.
    m_idTokenExpiry = QDateTime::currentDateTimeUtc().addSecs(
        str(answer, "expiresIn").toLongLong() > 0 ? str(answer, "expiresIn").toLongLong() : 3600);
    m_refreshToken = refresh;
    // No signal is sent here; those already waiting for it go on when restore() ends, and
    // restore() leaves this user in place.
    m_restored = true; // the kept user of an earlier run no longer matters
    setUser(user);
    co_await persist();
    co_return user;
}

QCoro::Task<void> FirebaseAuthRest::persist()
{
    if (!m_user) {
        co_return;
    }
    // The record is complete before the wait, so a change of the members during the write cannot
    // mix into it. A failed write is logged and does not fail the sign-in or refresh that led
    // here.
    Json record = userToJson(*m_user);
    record["refreshToken"] = std8(m_refreshToken);
    std::shared_ptr<CredentialVault> vault = m_vault;
    try {
        co_await vault->write(QString::fromStdString(record.dump()));
    } catch (...) {
        qWarning("firebase_auth: the signed-in user could not be kept for the next start");
    }
}

// Everything in memory is cleared and the listeners are told before the first wait; idToken()
// relies on that. If the vault then fails to remove the record, the caller gets the exception
// though the user is already signed out here.
QCoro::Task<void> FirebaseAuthRest::signOut()
{
    m_idToken.clear();
    m_refreshToken.clear();
    m_idTokenExpiry = {};
    setUser(std::nullopt);
    std::shared_ptr<CredentialVault> vault = m_vault;
    co_await vault->remove();
}

QCoro::Task<QString> FirebaseAuthRest::idToken(bool forceRefresh)
{
    if (!m_user) {
        throw FirebaseException(kService, QStringLiteral("no-current-user"),
                                QStringLiteral("No user is signed in"));
    }
    // The token is given up 300 seconds early, so it does not run out on its way to a service: one
    // good for 3600 seconds is reused for 3300.
    if (!forceRefresh && !m_idToken.isEmpty() &&
        QDateTime::currentDateTimeUtc() < m_idTokenExpiry.addSecs(-300)) {
        co_return m_idToken;
    }
    // Remembered to notice a sign-out or a different user during the wait, when the answer no
    // longer belongs to the current state.
    const QString uid = m_user->uid;
    const QByteArray body = formField("grant_type", QStringLiteral("refresh_token")) + '&' +
                            formField("refresh_token", m_refreshToken);
    QPointer<FirebaseAuthRest> guard(this);
    Json answer;
    try {
        answer = co_await post(endpoint(m_endpoints.secureToken, QStringLiteral("token")), body,
                               "application/x-www-form-urlencoded");
    } catch (const FirebaseException &e) {
        // Codes as refine() spells them. Other failures, such as a lost connection, say nothing
        // about the credential, so they are passed on and the user stays signed in.
        static const QStringList refused = {
            QStringLiteral("invalid-refresh-token"), QStringLiteral("token-expired"),
            QStringLiteral("user-not-found"), QStringLiteral("user-disabled")};
        // The uid check keeps a refusal meant for an earlier user from signing out the one who
        // came after.
        if (guard && refused.contains(e.code()) && m_user && m_user->uid == uid) {
            qWarning("firebase_auth: the service refused the kept credential; signing out");
            // A co_await is not allowed inside a catch block, so the task is started and left to
            // finish on its own.
            auto done = signOut(); // the memory part is synchronous; the vault part follows
            Q_UNUSED(done);
            throw FirebaseException(kService, QStringLiteral("user-token-expired"),
                                    QStringLiteral("The user's credential is no longer valid. "
                                                   "The user must sign in again."));
        }
        throw;
    }
    if (!guard || !m_user || m_user->uid != uid) {
        throw FirebaseException(kService, QStringLiteral("no-current-user"),
                                QStringLiteral("The user signed out during the token refresh"));
    }
    m_idToken = str(answer, "id_token");
    const qint64 expiresIn = str(answer, "expires_in").toLongLong();
    m_idTokenExpiry = QDateTime::currentDateTimeUtc().addSecs(expiresIn > 0 ? expiresIn : 3600);
    const QString rotated = str(answer, "refresh_token");
    // A write to the vault is spared when the service sends the same refresh token again. A new
    // one must be kept, or the next start would use the old one.
    if (!rotated.isEmpty() && rotated != m_refreshToken) {
        m_refreshToken = rotated;
        co_await persist();
    }
    co_return m_idToken;
}

} // namespace plugins
