// Google sign-in on the desktop against a local consent/token server and the
// local Firebase fake. The browser is an HTTP client that follows the consent
// address to the app's loopback redirect.
#include "account_deletion_service.h"
#include "auth_service.h"
#include "fake_firebase.h"
#include "fake_oauth_server.h"
#include "firebase_app.h"
#include "kit/services/firebase_app_testing.h"
#include "ledger/util/wait_for_task.h"
#include "loopback_redirect_listener.h"
#include "service_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <variant>

using app::AuthService;
using Consent = FakeOAuthServer::Consent;

namespace {

// The fake server is built with this id and the secret below, and deps() gives the same pair to
// the service, so both sides of the exchange agree. The tests also compare against them: the id
// must arrive in the consent request, and the secret must not turn up in an error text.
const std::string kClientId = "desktop-client.apps.example";
const std::string kClientSecret = "client-secret-xyz";

// Takes over the task, waits for it and returns its value as a plain T. An exception thrown inside
// the coroutine comes out of this call, which the try blocks in the tests depend on. T may be
// void, because C++ lets a void function return a void expression.
template<typename T> T run(QCoro::Task<T> task)
{
    return ledger::waitForTask(std::move(task));
}

// The strings are matched to the fields of plugins::FirebaseOptions by position, so a reordering
// there has to be repeated here. The project id is read from the fake rather than written down, so
// that both sides name the same project.
plugins::FirebaseOptions optionsFor(const fake_firebase::FakeFirebase &firebase)
{
    return {QStringLiteral("test-api-key"), QStringLiteral("1:42:web:abc"), QStringLiteral("42"),
            QString::fromStdString(firebase.projectId()), QString()};
}

// The system browser: follows redirects and keeps the last page it showed.
struct Browser
{
    // No redirect policy is set here, so it is the manager's default that carries a request on
    // from the consent server to the app's listener.
    QNetworkAccessManager network;
    // Filled even when follow is false, so a test can still read the state, the challenge and the
    // redirect address of a sign-in that got no reply.
    QList<QUrl> opened;
    QByteArray lastPage;
    // Rises when a reply finishes, which is after open() has returned. Tests therefore wait for it
    // with QTRY_COMPARE instead of reading it straight after the sign-in.
    int pages = 0;
    // When false, open() still reports success but sends no request, so no redirect comes and the
    // sign-in runs into its timeout.
    bool follow = true;

    // The result stands for the launch, not for the page: the task ends as soon as the request is
    // started, and the reply is handled later by the event loop while the sign-in goes on.
    QCoro::Task<bool> open(QUrl url)
    {
        opened.append(url);
        if (follow) {
            QNetworkReply *reply = network.get(QNetworkRequest(url));
            // The reply is sender and context at once, so the connection ends with it. Network
            // errors also arrive as finished, so pages counts replies of both kinds and a test has
            // to compare lastPage to know what was shown.
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
                lastPage = reply->readAll();
                ++pages;
                // The reply is still emitting its signal here, so it may not be deleted directly;
                // the event loop does it afterwards.
                reply->deleteLater();
            });
        }
        co_return true;
    }
};

} // namespace

// Runs AuthService against fakes that init() builds anew. In a full sign-in the service opens the
// consent address through Browser, the consent server redirects to the app's loopback listener,
// the code is exchanged at the token address, and the token received there signs the user in at
// the Firebase fake. The tests check the value or exception the service gives back, and also what
// the servers and the browser recorded on the way.
class TestAuthService : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeOAuthServer> m_oauth;
    std::unique_ptr<fake_firebase::FakeFirebase> m_firebase;
    // deps() hands out a plain pointer to this object, so a service must not open an address after
    // cleanup() has destroyed it.
    std::unique_ptr<Browser> m_browser;
    std::unique_ptr<AuthService> m_service;

    // Works only after init(), because it reads the port and the addresses of the started servers.
    // With false the core stays without an app, the state withoutFirebase() needs. Tests may
    // change the returned struct, for instance redirectTimeout or openBrowser, before they build a
    // service from it.
    app::AuthServiceDependencies deps(bool withFirebaseApp = true)
    {
        app::AuthServiceDependencies d;
        auto options = optionsFor(*m_firebase);
        std::shared_ptr<plugins::FirebaseCore> core = plugins::FirebaseCore::local();
        if (withFirebaseApp) {
            // Waits for the initialization to end, so the app exists before a service is
            // constructed with this core.
            run(core->initializeApp(options));
        }
        d.core = core;
        const quint16 port = quint16(m_firebase->port());
        // The factory is called after deps() has returned, so it copies the options and the port;
        // references to these locals would dangle. Each call makes its own in-memory vault, so no
        // credential passes from one auth object to the next through it.
        d.makeAuth = [options, port]() -> std::shared_ptr<plugins::FirebaseAuth> {
            return std::make_shared<plugins::FirebaseAuthRest>(
                options, plugins::FirebaseEndpoints::loopback(port),
                std::shared_ptr<plugins::CredentialVault>(plugins::CredentialVault::inMemory()));
        };
        Browser *browser = m_browser.get();
        d.openBrowser = [browser](QUrl url) { return browser->open(std::move(url)); };
        // The order is id, secret, consent address, token address. Neighbouring members share a
        // type, so a swapped pair would still compile.
        d.oauth = {QString::fromStdString(kClientId), QString::fromStdString(kClientSecret),
                   QUrl(QString::fromStdString(m_oauth->authorizationUrl())),
                   QUrl(QString::fromStdString(m_oauth->tokenUrl()))};
        // A redirect that never comes fails the test in seconds, not minutes.
        d.redirectTimeout = std::chrono::seconds(20);
        return d;
    }

    // The message of the exception signInWithGoogle throws, or the result.
    std::variant<QString, std::optional<AuthService::UserMap>> signIn(AuthService &service)
    {
        // Folds an app::Exception into the QString alternative, so one variant covers three
        // outcomes: an error text, a user, or no user. Exceptions of other types are not caught
        // and leave the helper.
        try {
            return run(service.signInWithGoogle());
        } catch (const app::Exception &e) {
            return e.message();
        }
    }

private slots:
    // The redirect goes to the name localhost, so a machine that cannot serve it would fail the
    // sign-ins for reasons outside the service. A failure here stops the whole run with that
    // reason.
    void initTestCase()
    {
        const std::string problem = FakeOAuthServer::localhostProblem();
        QVERIFY2(problem.empty(), problem.c_str());
    }
    // Runs before each test function and again for each data row, so answers set on a server in
    // one row do not reach the next.
    void init()
    {
        m_oauth = std::make_unique<FakeOAuthServer>(kClientId, kClientSecret);
        QVERIFY(m_oauth->start());
        m_firebase = std::make_unique<fake_firebase::FakeFirebase>();
        QVERIFY(m_firebase->start());
        m_browser = std::make_unique<Browser>();
    }
    // The browser goes before the two servers, so requests it still has open are dropped while the
    // other end exists.
    void cleanup()
    {
        m_service.reset();
        m_browser.reset();
        m_firebase.reset();
        m_oauth.reset();
    }

    void wholeFlowSignsInWithPkce()
    {
        AuthService service(deps());
        QVERIFY(!service.currentUser());
        // A spy sees only what is emitted after its construction, so it is attached before the
        // sign-in.
        QSignalSpy changed(&service, &AuthService::changed);

        const auto result = signIn(service);
        // If the sign-in threw, get_if yields the exception's text and the log shows the cause.
        // Stopping here also keeps std::get below from throwing on the wrong alternative.
        QVERIFY2(std::holds_alternative<std::optional<AuthService::UserMap>>(result),
                 qPrintable(std::get_if<QString>(&result) ? *std::get_if<QString>(&result) : ""));
        const auto user = std::get<std::optional<AuthService::UserMap>>(result);
        QVERIFY(user);
        // The fake derives the uid from the credential it is given, so a match shows that
        // google-id-code-1, and no other string, arrived at Firebase.
        QCOMPARE(user->value("uid").toString(),
                 QString::fromStdString(
                     fake_firebase::FakeFirebase::uidForCredential("google-id-code-1")));
        QVERIFY(service.currentUser());
        QCOMPARE(*service.currentUser(), *user);
        QVERIFY(service.isGoogleSignedIn());
        QVERIFY(changed.count() >= 1);

        // The consent request: the parameters in order, then PKCE.
        const auto consent = m_oauth->lastConsent();
        std::vector<std::string> keys;
        for (const auto &[k, v] : consent) {
            keys.push_back(k);
        }
        // Comparing the ordered list fails on a moved, missing or doubled parameter. It also has
        // to come before the checks by index: QCOMPARE leaves the test on a mismatch, so
        // consent[0] to consent[7] exist from here on.
        QCOMPARE(keys, (std::vector<std::string>{"client_id", "redirect_uri", "response_type",
                                                 "scope", "state", "access_type", "code_challenge",
                                                 "code_challenge_method"}));
        QCOMPARE(consent[0].second, kClientId);
        const QUrl redirect(QString::fromStdString(consent[1].second));
        QCOMPARE(redirect.scheme(), QStringLiteral("http"));
        QCOMPARE(redirect.host(), QStringLiteral("localhost"));
        // QUrl::port() answers -1 for an address without a port, so this shows that the listener's
        // own port was put into the redirect.
        QVERIFY(redirect.port() > 0);
        QVERIFY(redirect.path().isEmpty());
        QCOMPARE(consent[2].second, std::string("code"));
        QCOMPARE(consent[3].second, std::string("openid email profile"));
        const QString state = QString::fromStdString(consent[4].second);
        // The size check is not covered by the pattern below: there $ also matches before a final
        // newline, so 32 letters followed by a newline would pass it with a length of 33.
        QCOMPARE(state.size(), 32);
        QVERIFY(QRegularExpression("^[A-Za-z0-9]{32}$").match(state).hasMatch());
        QCOMPARE(consent[5].second, std::string("offline"));
        QCOMPARE(consent[7].second, std::string("S256"));
        // The address the browser opened is percent-encoded in full.
        QVERIFY(m_browser->opened.value(0)
                    .toString(QUrl::FullyEncoded)
                    .contains("redirect_uri=http%3A%2F%2Flocalhost%3A"));

        // The token request: the form in order, the verifier last.
        const auto form = m_oauth->lastTokenForm();
        std::vector<std::string> formKeys;
        for (const auto &[k, v] : form) {
            formKeys.push_back(k);
        }
        QCOMPARE(formKeys,
                 (std::vector<std::string>{"code", "client_id", "client_secret", "redirect_uri",
                                           "grant_type", "code_verifier"}));
        // OAuth requires the token request to repeat the redirect address of the consent request
        // unchanged, port included.
        QCOMPARE(form[3].second, consent[1].second);

        // The browser was shown the success page, and the listener is gone.
        QTRY_COMPARE(m_browser->pages, 1);
        QCOMPARE(m_browser->lastPage, app::LoopbackRedirectListener::successPage());
        // Connects to the port named in the redirect, on the IPv4 loopback. No connection within
        // 2000 ms means that nothing is listening there any longer.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!probe.waitForConnected(2000));
    }

    // The first five rows end at the redirect, so their token status of 0 and their null body are
    // only filler. The last three receive a code and differ in what the token server answers.
    void failedFlows_data()
    {
        // The enum travels through the table as an int and is cast back in failedFlows(), so it
        // needs no metatype declaration.
        QTest::addColumn<int>("consent");
        QTest::addColumn<int>("tokenStatus");
        QTest::addColumn<QString>("tokenBody");
        QTest::addColumn<QString>("message"); // empty: the result is none

        // The rows that expect a text add their cause to this prefix; "no code", for example, ends
        // in "failed: Exception: No authorization code received".
        const QString failed =
            QStringLiteral("Exception: Desktop Google Sign-In failed: Exception: ");
        QTest::newRow("state differs") << int(Consent::WrongState) << 0 << QString()
                                       << failed + "Invalid state parameter - possible CSRF attack";
        QTest::newRow("state absent") << int(Consent::NoState) << 0 << QString()
                                      << failed + "Invalid state parameter - possible CSRF attack";
        // A refusal by the user is an outcome, not an error, so the sign-in returns no user
        // instead of throwing.
        QTest::newRow("access denied") << int(Consent::Deny) << 0 << QString() << QString();
        QTest::newRow("other error")
            << int(Consent::OtherError) << 0 << QString() << failed + "OAuth error: invalid_scope";
        QTest::newRow("no code") << int(Consent::NoCode) << 0 << QString()
                                 << failed + "No authorization code received";
        QTest::newRow("token refused")
            << int(Consent::Grant) << 400 << R"({"error":"invalid_client"})"
            << failed + R"(Token exchange failed: {"error":"invalid_client"})";
        QTest::newRow("no tokens") << int(Consent::Grant) << 200 << R"({"token_type":"Bearer"})"
                                   << failed + "No tokens received from Google";
        // The error name decides here, not the status: access_denied from the token server also
        // ends without a user, while the 400 with invalid_client above throws.
        QTest::newRow("token refusal naming access_denied")
            << int(Consent::Grant) << 403 << R"({"error":"access_denied"})" << QString();
    }
    void failedFlows()
    {
        QFETCH(int, consent);
        QFETCH(int, tokenStatus);
        QFETCH(QString, tokenBody);
        QFETCH(QString, message);
        // Both answers are set before the service exists, since the server draws on them during
        // the sign-in.
        m_oauth->setConsent(Consent(consent));
        m_oauth->setTokenAnswer(tokenStatus, tokenBody.toStdString());

        AuthService service(deps());
        const auto result = signIn(service);
        if (message.isEmpty()) {
            QVERIFY(std::holds_alternative<std::optional<AuthService::UserMap>>(result));
            QVERIFY(!std::get<std::optional<AuthService::UserMap>>(result));
        } else {
            QVERIFY(std::holds_alternative<QString>(result));
            const QString text = std::get<QString>(result);
            QCOMPARE(text, message);
            // Nothing secret leaks into the text.
            QVERIFY(!text.contains(QString::fromStdString(kClientSecret)));
            // Codes and tokens of the fake carry these prefixes, as in google-id-code-1, so
            // searching for the prefix finds them whatever number follows.
            QVERIFY(!text.contains("code-"));
            QVERIFY(!text.contains("google-id-"));
        }
        QVERIFY(!service.currentUser());
        // The browser always gets the success page, whatever the redirect held.
        QTRY_COMPARE(m_browser->pages, 1);
        QCOMPARE(m_browser->lastPage, app::LoopbackRedirectListener::successPage());
    }

    // A launch that reports false must end the sign-in with its own error rather than a wait for a
    // redirect. The text is read through errorTextForm(), which puts one more "Exception: " in
    // front than the message() compared in failedFlows().
    void browserThatDoesNotOpen()
    {
        auto d = deps();
        d.openBrowser = [](QUrl) -> QCoro::Task<bool> { co_return false; };
        AuthService service(d);
        try {
            run(service.signInWithGoogle());
            QFAIL("no failure");
        } catch (const app::Exception &e) {
            QCOMPARE(app::errorTextForm(e),
                     QStringLiteral("Exception: Exception: Desktop Google Sign-In failed: "
                                    "Exception: Could not launch browser for authentication"));
        }
    }

    // The token answer holds one token in each row, and that one has to become the credential: the
    // expected uid is computed from only-id in the first row and from only-access in the second.
    void oneTokenIsEnough_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("credential");
        QTest::newRow("id token only") << R"({"id_token":"only-id"})"
                                       << "only-id";
        QTest::newRow("access token only") << R"({"access_token":"only-access"})"
                                           << "only-access";
    }
    void oneTokenIsEnough()
    {
        QFETCH(QString, body);
        QFETCH(QString, credential);
        m_oauth->setTokenAnswer(200, body.toStdString());
        AuthService service(deps());
        const auto user = run(service.signInWithGoogle());
        QVERIFY(user);
        QCOMPARE(user->value("uid").toString(),
                 QString::fromStdString(
                     fake_firebase::FakeFirebase::uidForCredential(credential.toStdString())));
    }

    // With a timeout of zero and a browser that does not follow, the wait for the redirect ends
    // without an answer. That counts as giving up: no user and no exception, but the listener's
    // port must be closed again.
    void abandonedSignInEndsWithNoneAndClosesTheListener()
    {
        auto d = deps();
        d.redirectTimeout = std::chrono::milliseconds(0);
        m_browser->follow = false;
        AuthService service(d);
        QVERIFY(!run(service.signInWithGoogle()));
        QCOMPARE(m_browser->opened.size(), 1);
        const QUrlQuery q(m_browser->opened[0]);
        // The address is percent-encoded inside the query. Full decoding turns %3A back into a
        // colon, without which QUrl could not find the port.
        const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!probe.waitForConnected(2000));
        // Without a redirect there is no code to exchange, so the token server must not have been
        // asked.
        QCOMPARE(m_oauth->tokenRequests(), 0);
    }

    // Both sign-ins go through the same service object, so a state or a verifier kept from the
    // first would show up as an equal value in the second address.
    void twoSignInsUseTheirOwnListenersAndStates()
    {
        auto d = deps();
        d.redirectTimeout = std::chrono::milliseconds(0);
        m_browser->follow = false;
        AuthService service(d);
        QVERIFY(!run(service.signInWithGoogle()));
        QVERIFY(!run(service.signInWithGoogle()));
        QCOMPARE(m_browser->opened.size(), 2);
        const QUrlQuery a(m_browser->opened[0]), b(m_browser->opened[1]);
        QVERIFY(a.queryItemValue("state") != b.queryItemValue("state"));
        QVERIFY(a.queryItemValue("code_challenge") != b.queryItemValue("code_challenge"));
    }

    void withoutFirebase()
    {
        auto d = deps(false);
        // A default app cannot be made without options of the build.
        AuthService service(d);
        // A service without an app can still be built and asked; it answers false instead of
        // throwing.
        QVERIFY(!service.isGoogleSignedIn());
        QSignalSpy changed(&service, &AuthService::changed);

        try {
            run(service.switchGoogleAccount());
            QFAIL("no failure");
        } catch (const app::Exception &e) {
            QVERIFY(e.message().contains(
                "Android is configured (google-services.json + Gradle plugin)."));
        }
        try {
            run(service.signInWithGoogle());
            QFAIL("no failure");
        } catch (const app::Exception &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("Google Sign-In requires Firebase to be initialized. Ensure "
                                    "Firebase.initializeApp() succeeds and desktop Firebase is "
                                    "configured."));
        }
        // Signing out without a client clears the user and tells the views.
        run(service.signOut());
        QVERIFY(!service.currentUser());
        // Exactly one signal: the spy was attached before the two failed calls, so this also shows
        // that neither of them reported a change.
        QCOMPARE(changed.count(), 1);
    }

    void cloudAccountDeletion()
    {
        struct ScriptedFunctions : plugins::CloudFunctions
        {
            QString name, region;
            // Starts as a text so that the null the service sends can be told from a call that was
            // not made.
            plugins::Json data = "unset";
            std::chrono::milliseconds timeout{0};
            bool fail = false;
            QCoro::Task<plugins::Json> call(QString n, QString r, plugins::Json d,
                                            std::chrono::milliseconds t) override
            {
                name = n;
                region = r;
                data = d;
                timeout = t;
                // The arguments are noted before the failure is thrown, so a refused call leaves
                // its record too.
                if (fail) {
                    throw plugins::FirebaseException("functions", "unauthenticated", "signed out");
                }
                co_return plugins::Json::object();
            }
        };
        auto functions = std::make_shared<ScriptedFunctions>();
        // Replaces the functions client the deletion service gets; the empty pointer at the end of
        // the test takes the replacement back.
        app::setFirebaseFunctionsForTesting(functions);
        const app::AccountDeletionService service;
        run(service.deleteMyAccount());
        QCOMPARE(functions->name, QStringLiteral("deleteMyAccount"));
        QCOMPARE(functions->region, QStringLiteral("us-central1"));
        QVERIFY(functions->data.is_null());
        QCOMPARE(functions->timeout, std::chrono::milliseconds(60000));

        // A failure reaches the caller, which then deletes nothing locally.
        functions->fail = true;
        // The exception must keep its type on the way through the service, so a caller can
        // recognise a Firebase failure.
        QVERIFY_THROWS_EXCEPTION(plugins::FirebaseException, run(service.deleteMyAccount()));
        app::setFirebaseFunctionsForTesting({});
    }

    void signOutClearsTheUser()
    {
        AuthService service(deps());
        QVERIFY(run(service.signInWithGoogle()));
        // Attached after the sign-in, so the signals of signing in are not counted and the one
        // found must come from signOut().
        QSignalSpy changed(&service, &AuthService::changed);
        run(service.signOut());
        QVERIFY(!service.currentUser());
        QVERIFY(!service.isGoogleSignedIn());
        QVERIFY(changed.count() >= 1);
    }
};

QTEST_MAIN(TestAuthService)
#include "tst_auth_service.moc"
