// "Reset with Google" in the unlock dialog against the local consent/token
// server and the Firebase fake: the browser's Google account must be the
// one signed in to the app, and nothing (the signed-in user, the cloud copy,
// the local accounts) changes when it is not or the user gives up.
#include "accounts/dialogs/password_auth_controller.h"
#include "fake_firebase.h"
#include "fake_oauth_server.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "kit/services/auth_service.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/cloud_clients.h"
#include "ledger/util/password_utils.h"
#include "ledger/util/wait_for_task.h"
#include "manual_upload_timer.h"
#include "platform/preference_store.h"
#include "plugins/firestore.h"
#include "plugins/protected_storage.h"
#include "scripted_dialog_host.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using app::PasswordAuthController;
using fake_firebase::FakeFirebase;
using ledger::PasswordUtils;
using Consent = FakeOAuthServer::Consent;

namespace {

// The fake server and the app's own settings are both given this id and secret, and the ID token
// names the id as its audience.
const std::string kClientId = "desktop-client.apps.example";
const std::string kClientSecret = "client-secret-xyz";
// Serves as the credential for the Firebase fake, which derives the user's uid from it; docFor()
// and uidOf() repeat that derivation.
const char *kSignedIn = "pat@example.com";

plugins::FirebaseOptions optionsFor(const FakeFirebase &firebase)
{
    // The project id comes from the fake itself, so the app and the fake agree on the project.
    return {QStringLiteral("test-api-key"), QStringLiteral("1:42:web:abc"), QStringLiteral("42"),
            QString::fromStdString(firebase.projectId()), QString()};
}

// The system browser: follows the consent address to the app's redirect.
struct Browser
{
    QNetworkAccessManager network;
    QList<QUrl> opened;

    QCoro::Task<bool> open(QUrl url)
    {
        // Recorded before the request is sent, so a test can count how often the browser was
        // opened even if the request fails.
        opened.append(url);
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        // Returns as soon as the request is under way; the reply finishes later on the event loop
        // and then deletes itself.
        co_return true;
    }
};

// An ID token as Google's token endpoint hands it out (unsigned here: the
// app reads it from the endpoint it called, over its own connection).
std::string idTokenFor(const std::string &subject)
{
    // Encodes one part of the token as base64url without padding, the form a JWT uses. The result
    // is header, claims and a fixed third part joined by dots, with the subject in the claims.
    const auto part = [](const nlohmann::json &j) {
        return QByteArray::fromStdString(j.dump())
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    };
    return part({{"alg", "RS256"}, {"typ", "JWT"}}) + "." +
           part({{"iss", "https://accounts.google.com"}, {"aud", kClientId}, {"sub", subject}}) +
           ".c2lnbmF0dXJl";
}

std::string tokenAnswer(const std::optional<std::string> &subject)
{
    nlohmann::json body{{"access_token", "google-access"}, {"token_type", "Bearer"}};
    // Without a subject the id_token key is absent rather than empty, which is how the "no ID
    // token" row makes its answer.
    if (subject) {
        body["id_token"] = idTokenFor(*subject);
    }
    return body.dump();
}

// An authentication whose user the test sets directly. It never calls a listener, so a service
// built on it can learn of the user only by asking currentUser().
struct StubAuth final : plugins::FirebaseAuth
{
    std::optional<plugins::FirebaseUser> user;
    std::optional<plugins::FirebaseUser> currentUser() const override { return user; }
    plugins::ListenerHandle onAuthStateChanged(plugins::AuthStateListener) override { return {}; }
    QCoro::Task<plugins::FirebaseUser> signInWithGoogleCredential(QString, QString) override
    {
        // There is no co_return in this method, so it is an ordinary function and throws at the
        // call itself, not when the task is awaited.
        throw std::runtime_error("not here");
    }
    QCoro::Task<void> signOut() override { co_return; }
};

// The whole app side over two local servers. Declaration order matters: the servers and the
// browser come first and so outlive the providers and services, and the factories keep a pointer
// to the browser, so a World must not be moved.
struct World
{
    FakeOAuthServer oauth{kClientId, kClientSecret};
    FakeFirebase firebase;
    Browser browser;
    QTemporaryDir dir;
    std::shared_ptr<plugins::FirebaseAuthRest> auth;
    std::unique_ptr<app::ProviderContainer> providers;
    testsupport::ScriptedDialogHost *host = new testsupport::ScriptedDialogHost;
    std::unique_ptr<app::AppServices> services;
    QString lockedId;

    World()
    {
        // The servers start first because the endpoints below need the port of the running fake. A
        // failing QVERIFY here leaves only this constructor, not the test.
        QVERIFY(oauth.start());
        QVERIFY(firebase.start());
        const auto options = optionsFor(firebase);
        const auto endpoints = plugins::FirebaseEndpoints::loopback(quint16(firebase.port()));
        // The in-memory vault is new for each World, so no signed-in user carries over from one
        // test to the next. Restoring is awaited before anything uses the object.
        auth = std::make_shared<plugins::FirebaseAuthRest>(
            options, endpoints,
            std::shared_ptr<plugins::CredentialVault>(plugins::CredentialVault::inMemory()));
        ledger::waitForTask(auth->waitUntilRestored());

        auto cloud = std::make_shared<ledger::CloudClients>();
        // The store's cloud side and the auth service made below share this one object, so a
        // sign-in made on it in signIn() reaches both.
        cloud->auth = auth;
        auto a = auth;
        // The token getter holds its own reference to the authentication, so it stays valid for as
        // long as Firestore can ask for a token.
        cloud->firestore = std::make_shared<plugins::FirestoreRest>(
            options, endpoints, [a](bool force) { return a->idToken(force); });
        // The upload waits for the test (which never fires it).
        cloud->makeTimer = [] { return std::make_unique<testsupport::ManualUploadTimer>(); };

        app::ProviderContainer::Factories f;
        const QString prefs = dir.filePath(QStringLiteral("preferences.json"));
        // The path and the cloud clients are captured by value because the factory is moved into
        // the container and may not rely on this constructor's locals.
        f.accountsStore = [prefs, cloud] {
            ledger::AccountsStoreServices s;
            s.protectedStorage = plugins::ProtectedStorage::inMemory();
            s.preferences =
                ledger::LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(prefs));
            s.boxes = std::make_shared<ledger::MemoryLedgerBoxes>();
            s.cloud = cloud;
            return std::make_unique<ledger::AccountsStore>(std::move(s));
        };
        std::shared_ptr<plugins::FirebaseCore> core = plugins::FirebaseCore::local();
        ledger::waitForTask(core->initializeApp(options));
        // The factory gets a plain pointer to the member, so the addresses the app opens are
        // recorded where the tests read them.
        Browser *b = &browser;
        const std::string authUrl = oauth.authorizationUrl();
        const std::string tokenUrl = oauth.tokenUrl();
        f.authService = [core, a, b, authUrl, tokenUrl] {
            app::AuthServiceDependencies deps;
            deps.core = core;
            deps.makeAuth = [a]() -> std::shared_ptr<plugins::FirebaseAuth> { return a; };
            // Replaces the system browser, so the consent step runs without a user.
            deps.openBrowser = [b](QUrl url) { return b->open(std::move(url)); };
            deps.oauth = {QString::fromStdString(kClientId), QString::fromStdString(kClientSecret),
                          QUrl(QString::fromStdString(authUrl)),
                          QUrl(QString::fromStdString(tokenUrl))};
            // Bounds the wait for the redirect, so a lost one ends the flow instead of hanging the
            // test.
            deps.redirectTimeout = std::chrono::seconds(10);
            return std::make_unique<app::AuthService>(std::move(deps));
        };
        providers = std::make_unique<app::ProviderContainer>(std::move(f));
        app::AppServices::Parts parts;
        parts.providers = providers.get();
        parts.dialogs = host;
        parts.clock = std::make_shared<app::ManualScreenClock>();
        services = std::make_unique<app::AppServices>(parts);

        ledger::AccountsStore &store = providers->accountsStore();
        // The store has to finish starting before an account is created in it.
        ledger::waitForTask(store.whenStarted());
        (void)providers->authService();
        lockedId = ledger::waitForTask(
                       store.createAccount(QStringLiteral("Private"), QStringLiteral("GBP")))
                       .id();
        // The password and the PIN get separate salts, and each hash reads the salt set just
        // before it. This lets the reset test replace one pair and check that the other is
        // untouched.
        ledger::AccountsStore::AccountChanges changes;
        changes.passwordSalt = PasswordUtils::generateSalt();
        changes.passwordHash =
            PasswordUtils::hashPassword(QStringLiteral("secret"), *changes.passwordSalt);
        changes.pinSalt = PasswordUtils::generateSalt();
        changes.pinHash = PasswordUtils::hashPassword(QStringLiteral("1234"), *changes.pinSalt);
        ledger::waitForTask(store.updateAccount(lockedId, changes));
        // Lets the saves caused by this setup finish, so that they are not mistaken for changes
        // made by a test.
        settle();
    }
    ~World()
    {
        // The services hold a raw pointer to the providers, so they have to go first.
        services.reset();
        providers.reset();
    }

    // Signs in on the shared authentication, waits until the auth service has noticed, and then
    // uploads once by hand, since the timer never does. Tests that compare the cloud copy need
    // this document as their starting point.
    void signIn()
    {
        ledger::waitForTask(auth->signInWithGoogleCredential(QString::fromLatin1(kSignedIn), {}));
        settle();
        QTRY_VERIFY(providers->authService().isGoogleSignedIn());
        // The cloud copy exists before any reset.
        ledger::waitForTask(providers->accountsStore().syncToCloud());
        settle();
        QVERIFY(firebase.document(docFor(kSignedIn)));
    }
    void settle()
    {
        // Handling events can start new saves, and finished saves can queue more events, so the
        // two alternate for 20 rounds. After that the running cloud calls are waited for.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            ledger::waitForTask(providers->accountsStore().waitForSaves());
        }
        QTRY_COMPARE(providers->accountsStore().cloudCallsRunning(), 0);
    }
    static std::string docFor(const char *who)
    {
        return "users/" + FakeFirebase::uidForCredential(who);
    }
    static QString uidOf(const char *who)
    {
        return QString::fromStdString(FakeFirebase::uidForCredential(who));
    }
    std::unique_ptr<PasswordAuthController> controller()
    {
        auto c = std::make_unique<PasswordAuthController>();
        c->setServices(services.get());
        c->setAccountId(lockedId);
        return c;
    }
    // Dereferenced without a check, so lockedId must name an account that still exists.
    ledger::Account account() { return *providers->accountsStore().byId(lockedId); }
    // Each account as its full JSON text, in store order, so comparing two lists shows a change in
    // any written field, a new account or a different order.
    QStringList localAccounts()
    {
        QStringList out;
        for (const auto &a : providers->accountsStore().accounts()) {
            out << QString::fromStdString(a.toJson().dump());
        }
        return out;
    }
    QStringList messages() { return services->messages()->history(); }
};

} // namespace

class TestGoogleRecovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the rest, so a machine where localhost
        // does not work gives one clear message instead of a failure per test.
        const std::string problem = FakeOAuthServer::localhostProblem();
        QVERIFY2(problem.empty(), problem.c_str());
    }
    void matchingAccountResetsThePasswordAndKeepsThePin()
    {
        World w;
        w.signIn();
        // The fake uses the uid as the Google subject too, which is why the token answer below,
        // made from the same uid, counts as the matching account.
        QCOMPARE(w.providers->authService().signedInGoogleSubject(), World::uidOf(kSignedIn));
        const ledger::Account before = w.account();
        w.oauth.setTokenAnswer(200, tokenAnswer(FakeFirebase::uidForCredential(kSignedIn)));
        // Queued before the flow starts; it is what SetNewPasswordDialog returns, and so the new
        // password.
        w.host->answer(QStringLiteral("fresh"));
        auto c = w.controller();
        QSignalSpy closes(c.get(), &PasswordAuthController::closeRequested);

        ledger::waitForTask(c->resetWithGoogle());

        QCOMPARE(w.messages(), QStringList{QStringLiteral("Password reset successfully")});
        QCOMPARE(w.host->components(), QStringList{QStringLiteral("SetNewPasswordDialog")});
        const ledger::Account after = w.account();
        // The stored hash is checked against the stored salt, so a reset that changed just one of
        // them would fail here.
        QVERIFY(
            PasswordUtils::verifyPassword("fresh", *after.passwordHash(), *after.passwordSalt()));
        QCOMPARE(after.pinHash(), before.pinHash());
        QCOMPARE(after.pinSalt(), before.pinSalt());
        QCOMPARE(closes.count(), 1);
        // The dialog closes with an invalid variant: the password was reset, but no result is
        // handed to the caller.
        QVERIFY(!closes.at(0).at(0).isValid());
        QCOMPARE(w.auth->currentUser()->uid, World::uidOf(kSignedIn));
    }

    void refusedOrCancelledReauthenticationChangesNothing_data()
    {
        // The consent is held as an int and cast back in the test, so the enum needs no meta type
        // of its own.
        QTest::addColumn<int>("consent");
        QTest::addColumn<QString>("subject"); // "-": no ID token
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("Reset failed: ");
        QTest::newRow("another Google account")
            << int(Consent::Grant) << QStringLiteral("someone-else")
            << failed + QStringLiteral(
                            "The Google account does not match the one signed in to this app");
        QTest::newRow("no ID token")
            << int(Consent::Grant) << QStringLiteral("-")
            << failed + QStringLiteral("Google did not confirm which account signed in");
        QTest::newRow("unreadable ID token")
            << int(Consent::Grant) << QStringLiteral("garbage")
            << failed + QStringLiteral("Google's answer could not be read");
        // With consent denied no token answer is prepared: the empty subject matches none of the
        // branches in the test.
        QTest::newRow("declined") << int(Consent::Deny) << QString()
                                  << QStringLiteral("Google sign-in cancelled");
    }
    void refusedOrCancelledReauthenticationChangesNothing()
    {
        QFETCH(int, consent);
        QFETCH(QString, subject);
        QFETCH(QString, message);
        World w;
        w.signIn();
        const auto cloudBefore = w.firebase.document(World::docFor(kSignedIn));
        const QStringList localBefore = w.localAccounts();
        // signIn() has itself signed in to Firebase and written a document, so the counts are
        // cleared here; what is counted later belongs to the reset alone.
        w.firebase.resetCounts();
        w.oauth.setConsent(Consent(consent));
        if (subject == QLatin1String("-")) {
            w.oauth.setTokenAnswer(200, tokenAnswer(std::nullopt));
        } else if (subject == QLatin1String("garbage")) {
            // Well-formed JSON with an id_token that lacks the dotted parts of a JWT, so reading
            // fails at the token and not at the answer around it.
            w.oauth.setTokenAnswer(200, R"({"id_token":"not-a-jwt","access_token":"x"})");
        } else if (!subject.isEmpty()) {
            w.oauth.setTokenAnswer(200, tokenAnswer(subject.toStdString()));
        }
        auto c = w.controller();
        QSignalSpy closes(c.get(), &PasswordAuthController::closeRequested);

        ledger::waitForTask(c->resetWithGoogle());
        // A wrong save or upload might still be on its way when the flow ends; settling first
        // makes the checks for no change meaningful.
        w.settle();

        QCOMPARE(w.messages(), QStringList{message});
        // One visit to the browser in every row, declined or not: these refusals come from the
        // consent or the token, not from a check made beforehand.
        QCOMPARE(w.browser.opened.size(), 1);
        // No dialog was shown, so the new password is not asked for until the account has been
        // confirmed, and the unlock dialog stays open.
        QVERIFY(w.host->calls().isEmpty());
        QCOMPARE(closes.count(), 0);
        // The same user, no Firebase sign-in, the same cloud copy and no other.
        QCOMPARE(w.auth->currentUser()->uid, World::uidOf(kSignedIn));
        QCOMPARE(w.providers->authService().currentUser()->value("uid").toString(),
                 World::uidOf(kSignedIn));
        // Confirming the account must not go through a Firebase sign-in, which could replace the
        // current user with the one from the browser.
        QCOMPARE(w.firebase.requestCount(fake_firebase::Endpoint::SignIn), 0);
        QCOMPARE(w.firebase.requestCount(fake_firebase::Endpoint::WriteDocument), 0);
        QCOMPARE(w.firebase.document(World::docFor(kSignedIn)), cloudBefore);
        // A document under the other subject would mean that the reset had switched users and
        // uploaded the local accounts there.
        QVERIFY(!w.firebase.document("users/someone-else"));
        QCOMPARE(w.localAccounts(), localBefore);
    }

    void signedOutFailsBeforeAnyBrowserOpens()
    {
        World w;
        const QStringList localBefore = w.localAccounts();
        auto c = w.controller();
        // No signIn() in this test, so the flow has no Google subject to compare with and must
        // stop before the browser and the token endpoint are reached.
        ledger::waitForTask(c->resetWithGoogle());
        QCOMPARE(w.messages(),
                 QStringList{QStringLiteral("Reset failed: ") +
                             QStringLiteral("No Google account is signed in to this app")});
        QVERIFY(w.browser.opened.isEmpty());
        QCOMPARE(w.oauth.tokenRequests(), 0);
        QCOMPARE(w.localAccounts(), localBefore);
        QVERIFY(!w.auth->currentUser());
    }

    // The signed-in user's Google id, kept in its federated form after a
    // sign-in and in its raw form after a restart.
    void googleSubjectForms_data()
    {
        QTest::addColumn<QString>("providerId");
        QTest::addColumn<QString>("providerUid");
        QTest::addColumn<QString>("subject");
        QTest::newRow("raw") << "google.com"
                             << "1093"
                             << "1093";
        QTest::newRow("federated") << "google.com"
                                   << "https://accounts.google.com/1093"
                                   << "1093";
        // The same id under another provider gives an empty subject, so the provider has to be
        // checked before the id is read.
        QTest::newRow("other provider") << "password"
                                        << "1093"
                                        << "";
    }
    void googleSubjectForms()
    {
        QFETCH(QString, providerId);
        QFETCH(QString, providerUid);
        QFETCH(QString, subject);
        auto stub = std::make_shared<StubAuth>();
        // The Firebase uid differs from the provider's id on purpose: a service that returned the
        // uid as the subject would fail every row.
        stub->user =
            plugins::FirebaseUser{QStringLiteral("firebase-uid"),
                                  {},
                                  {},
                                  {},
                                  {plugins::UserInfo{providerId, providerUid, {}, {}, {}}}};
        std::shared_ptr<plugins::FirebaseCore> core = plugins::FirebaseCore::local();
        ledger::waitForTask(core->initializeApp(
            plugins::FirebaseOptions{QStringLiteral("key"), QStringLiteral("app"),
                                     QStringLiteral("1"), QStringLiteral("project"), QString()}));
        app::AuthServiceDependencies deps;
        deps.core = core;
        // The service gets the stub as its authentication, and no browser or OAuth settings,
        // because reading the subject needs neither.
        deps.makeAuth = [stub]() -> std::shared_ptr<plugins::FirebaseAuth> { return stub; };
        app::AuthService service(std::move(deps));
        QCOMPARE(service.signedInGoogleSubject(), subject);
        // Signed in with Google means having a subject: "1093" gives true, while the password
        // provider's empty subject gives false.
        QCOMPARE(service.isGoogleSignedIn(), !subject.isEmpty());
    }

    void subjectOfIdToken()
    {
        // The token built by idTokenFor() must give back the subject it was made from.
        QCOMPARE(app::AuthService::subjectOfIdToken(QString::fromStdString(idTokenFor("1234"))),
                 QStringLiteral("1234"));
        // Two parts instead of three: a malformed token gives an empty subject rather than an
        // exception.
        QVERIFY(app::AuthService::subjectOfIdToken(QStringLiteral("a.b")).isEmpty());
        // Three parts, but % is not in the base64url alphabet, so the middle one cannot be
        // decoded.
        QVERIFY(app::AuthService::subjectOfIdToken(QStringLiteral("a.%%%.c")).isEmpty());
        // Here the middle part uses valid base64url characters and still yields no subject, so
        // decoding alone is not enough.
        QVERIFY(app::AuthService::subjectOfIdToken(QStringLiteral("a.bnVsbA.c")).isEmpty());
    }
};

QTEST_MAIN(TestGoogleRecovery)
#include "tst_google_recovery.moc"
