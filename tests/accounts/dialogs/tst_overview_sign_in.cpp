// The settings dialog's sign-in and sign-out: the messages, when it closes,
// and the row that waits while a sign-in runs. Google and Firebase are local
// fakes; the browser follows the consent address to the app's redirect.
#include "fake_firebase.h"
#include "fake_oauth_server.h"
#include "accounts/dialogs/overview_settings_controller.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/cloud_clients.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "overview_test_support.h"
#include "platform/preference_store.h"
#include "plugins/firebase_auth_host.h"
#include "plugins/firebase_host.h"
#include "plugins/firestore.h"
#include "plugins/protected_storage.h"
#include "scripted_dialog_host.h"
#include "kit/services/auth_service.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "ledger/util/wait_for_task.h"
#include "stubborn_vault.h"
#include "vellum/messenger.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using app::OverviewSettingsController;
using Consent = FakeOAuthServer::Consent;

namespace {

// The system browser: opens the consent address and follows its redirect.
struct Browser
{
    // Owns the replies it creates, so requests still running end when the Browser is destroyed in
    // cleanup().
    QNetworkAccessManager network;
    // Answers true as soon as the request is sent, without waiting for the page: it reports that a
    // browser was opened, not that consent was given. The reply finishes later on the event loop
    // and deletes itself there.
    QCoro::Task<bool> open(QUrl url)
    {
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        co_return true;
    }
};

} // namespace

// Every test gets new fake servers, a new browser and a new vault from init(). The test then sets
// the consent and token answers it wants, builds the providers and services on top, and drives an
// OverviewSettingsController. The fakes have to be running before the services are built, since
// their addresses and port are read at that point.
class TestOverviewSignIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeOAuthServer> m_oauth;
    std::unique_ptr<fake_firebase::FakeFirebase> m_firebase;
    std::unique_ptr<Browser> m_browser;
    // Made once for the whole class and not renewed by init(), so files written here stay from one
    // test to the next.
    QTemporaryDir m_dir;
    std::unique_ptr<app::ProviderContainer> m_providers;
    std::unique_ptr<app::AppServices> m_services;
    // Handed to AppServices through its parts and not deleted by this class. The pointer is kept
    // so that a test can read which dialogs were asked for.
    testsupport::ScriptedDialogHost *m_host = nullptr;
    // Shared with the auth object that makeServices sets up. A test that wants another vault must
    // replace it before calling makeServices.
    std::shared_ptr<plugins::CredentialVault> m_vault;

    // Wires the services with clients that talk straight to the fakes. With false the Firebase
    // core has no app, which is how the tests get the "requires Firebase to be initialized"
    // failure.
    void makeServices(bool withFirebaseApp)
    {
        // The project id is taken from the fake so that both sides name the same project.
        const plugins::FirebaseOptions options{
            QStringLiteral("key"), QStringLiteral("1:42:web:abc"), QStringLiteral("42"),
            QString::fromStdString(m_firebase->projectId()), QString()};
        std::shared_ptr<plugins::FirebaseCore> core = plugins::FirebaseCore::local();
        if (withFirebaseApp) {
            // Waits for the app to exist, so that no service made below can find the core half
            // initialized.
            ledger::waitForTask(core->initializeApp(options));
        }
        const quint16 port = quint16(m_firebase->port());
        Browser *browser = m_browser.get();
        FakeOAuthServer *oauth = m_oauth.get();
        // Copied into locals so that the [=] lambdas below hold the values themselves and not
        // this. The vault is shared by that copy; the browser and the OAuth server are plain
        // pointers, and cleanup() must destroy them after the providers.
        auto vault = m_vault;
        const QString prefs = m_dir.filePath(QStringLiteral("preferences.json"));
        app::ProviderContainer::Factories f;
        // Secrets and ledger boxes live in memory; only the preferences reach the disk, in the
        // temporary folder.
        f.accountsStore = [prefs] {
            ledger::AccountsStoreServices s;
            s.protectedStorage = plugins::ProtectedStorage::inMemory();
            s.preferences =
                ledger::LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(prefs));
            s.boxes = std::make_shared<ledger::MemoryLedgerBoxes>();
            return std::make_unique<ledger::AccountsStore>(std::move(s));
        };
        f.authService = [=] {
            app::AuthServiceDependencies d;
            d.core = core;
            d.makeAuth = [=]() -> std::shared_ptr<plugins::FirebaseAuth> {
                return std::make_shared<plugins::FirebaseAuthRest>(
                    options, plugins::FirebaseEndpoints::loopback(port), vault);
            };
            d.openBrowser = [browser](QUrl url) { return browser->open(std::move(url)); };
            // The same client id and secret that init() gives the fake server, with the two
            // addresses read from the running fake.
            d.oauth = {QStringLiteral("client"), QStringLiteral("secret"),
                       QUrl(QString::fromStdString(oauth->authorizationUrl())),
                       QUrl(QString::fromStdString(oauth->tokenUrl()))};
            // A redirect that never comes fails the test in seconds, not minutes.
            d.redirectTimeout = std::chrono::seconds(20);
            return std::make_unique<app::AuthService>(std::move(d));
        };
        m_providers = std::make_unique<app::ProviderContainer>(std::move(f));
        m_host = new testsupport::ScriptedDialogHost;
        app::AppServices::Parts parts;
        parts.providers = m_providers.get();
        parts.dialogs = m_host;
        // The services get a plain pointer to the providers, so the providers have to outlive
        // them.
        m_services = std::make_unique<app::AppServices>(parts);
    }

    // Everything shown since the services were made, in order. Comparing it with a one-entry list
    // therefore also proves that nothing else was reported.
    QStringList messages() const { return m_services->messages()->history(); }

private slots:
    void initTestCase()
    {
        // An empty text means there is no problem. Otherwise the run stops here with the reason,
        // as Qt Test skips the test functions when initTestCase fails, instead of every sign-in
        // timing out.
        const std::string problem = FakeOAuthServer::localhostProblem();
        QVERIFY2(problem.empty(), problem.c_str());
    }
    // Qt Test calls this before each test function and each data row, so the fake's count of token
    // requests starts anew every time.
    void init()
    {
        m_oauth = std::make_unique<FakeOAuthServer>("client", "secret");
        QVERIFY(m_oauth->start());
        m_firebase = std::make_unique<fake_firebase::FakeFirebase>();
        QVERIFY(m_firebase->start());
        m_browser = std::make_unique<Browser>();
        m_vault = plugins::CredentialVault::inMemory();
    }
    void cleanup()
    {
        // The order matters: the services point to the providers, and the providers' factories
        // hold plain pointers to the browser and the OAuth server. Users go first and what they
        // use goes last. Resetting an empty pointer does nothing, so a test may already have
        // dropped the first two.
        m_services.reset();
        m_providers.reset();
        m_browser.reset();
        m_firebase.reset();
        m_oauth.reset();
    }

    // The rows fix the rule: one "Exception:" at the start goes, then one "Bad state:" at the new
    // start, each with the blanks after it. "Exception: Bad state: no window" becomes "Bad state:
    // no window" and then "no window". In "Bad state: Exception: x" the first step finds nothing
    // and the second leaves "Exception: x", so the order of the two steps shows in the result.
    void failureTextLosesTwoLeadingPrefixes_data()
    {
        QTest::addColumn<QString>("textForm");
        QTest::addColumn<QString>("shown");
        QTest::newRow("both") << "Exception: Bad state: no window"
                              << "Sign in failed: no window";
        QTest::newRow("no blanks") << "Exception:Bad state:x"
                                   << "Sign in failed: x";
        QTest::newRow("exception only") << "Exception:   gone"
                                        << "Sign in failed: gone";
        QTest::newRow("bad state only") << "Bad state: late"
                                        << "Sign in failed: late";
        QTest::newRow("wrong order keeps the second") << "Bad state: Exception: x"
                                                      << "Sign in failed: Exception: x";
        QTest::newRow("not at the start") << "Error: Exception: Bad state: x"
                                          << "Sign in failed: Error: Exception: Bad state: x";
        QTest::newRow("firebase form") << "[auth/network] down"
                                       << "Sign in failed: [auth/network] down";
    }
    void failureTextLosesTwoLeadingPrefixes()
    {
        QFETCH(QString, textForm);
        QFETCH(QString, shown);
        QCOMPARE(OverviewSettingsController::signInFailureMessage(textForm), shown);
    }

    // An address that is empty, null or absent must give the same short sentence, never "Signed in
    // as" followed by nothing.
    void signedInMessages_data()
    {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("shown");
        QTest::newRow("email") << QVariantMap{{"email", "pat@example.com"}}
                               << "Signed in as pat@example.com. Cloud auto-sync is active.";
        QTest::newRow("empty email")
            << QVariantMap{{"email", ""}} << "Signed in. Cloud auto-sync is active.";
        QTest::newRow("null email")
            << QVariantMap{{"email", QVariant()}} << "Signed in. Cloud auto-sync is active.";
        QTest::newRow("no email") << QVariantMap{} << "Signed in. Cloud auto-sync is active.";
    }
    void signedInMessages()
    {
        QFETCH(QVariantMap, user);
        QFETCH(QString, shown);
        QCOMPARE(OverviewSettingsController::signedInMessage(user), shown);
    }

    void signInFlows_data()
    {
        // Carried as int and cast back in the test, so the enum needs no registration as a meta
        // type.
        QTest::addColumn<int>("consent");
        QTest::addColumn<int>("tokenStatus");
        QTest::addColumn<QString>("tokenBody");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closes");

        // The id_token here is a bare e-mail address, not a real token. The expected message shows
        // that the fake Firebase takes it as the user's address.
        QTest::newRow("with an email")
            << int(Consent::Grant) << 200 << R"({"id_token":"pat@example.com","access_token":"at"})"
            << "Signed in as pat@example.com. Cloud auto-sync is active." << true;
        // 0 is no HTTP status: this row still signs in, with tokens of the fake's own that carry
        // no address.
        QTest::newRow("without an email") << int(Consent::Grant) << 0 << QString()
                                          << "Signed in. Cloud auto-sync is active." << true;
        // A refusal is an answer and not a failure: it gives a message and closes the dialog, as
        // success does. Only the failing exchange below leaves it open for another try.
        QTest::newRow("denied: no user")
            << int(Consent::Deny) << 0 << QString() << "Sign in cancelled" << true;
        // The service's error carries the failure's text form as its message:
        // one leading "Exception:" goes, the ones after it stay.
        QTest::newRow("token exchange fails")
            << int(Consent::Grant) << 500 << "boom"
            << "Sign in failed: Exception: Desktop Google Sign-In failed: Exception: Token "
               "exchange failed: boom"
            << false;
    }
    // Starts the flow as a tap would, with signIn(), which hands back nothing to wait for; the end
    // is seen through signingIn().
    void signInFlows()
    {
        QFETCH(int, consent);
        QFETCH(int, tokenStatus);
        QFETCH(QString, tokenBody);
        QFETCH(QString, message);
        QFETCH(bool, closes);

        m_oauth->setConsent(Consent(consent));
        m_oauth->setTokenAnswer(tokenStatus, tokenBody.toStdString());
        makeServices(true);
        OverviewSettingsController dialog;
        dialog.setServices(m_services.get());
        QVERIFY(!dialog.signedIn());
        // Both spies are attached before the sign-in starts, because signingIn() is already true
        // when signIn() returns and its change signal would otherwise be missed.
        QSignalSpy closed(&dialog, &OverviewSettingsController::closeRequested);
        QSignalSpy busy(&dialog, &OverviewSettingsController::signingInChanged);

        dialog.signIn();
        // The row waits while the browser is out.
        QVERIFY(dialog.signingIn());
        dialog.signIn(); // a second tap does nothing
        // Ten seconds is less than the 20-second redirect timeout, so a lost redirect shows up
        // here as a row still waiting.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.signingIn(), 10000);
        // Once on and once off, in spite of the second tap.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(messages(), QStringList{message});
        QCOMPARE(closed.count(), closes ? 1 : 0);
        // A refused consent needs no token request, so the count may be 0; two would mean the
        // second tap had started its own exchange.
        QCOMPARE(m_oauth->tokenRequests() <= 1, true);
    }

    // As the app wires it: the host's Firebase plugins on a messenger, the
    // store's clients and the sign-in service's each over the channels. A
    // sign-in through the dialog reaches the store, which merges and uploads;
    // an account made at once is in the cloud within seconds.
    void signInOverTheChannelsReachesTheStore()
    {
        m_oauth->setTokenAnswer(200, R"({"id_token":"pat@example.com","access_token":"at"})");
        // A local of this test that the factories below capture by reference, so the providers
        // must be gone before it goes out of scope.
        vellum::LocalMessenger messenger;
        // The loopback endpoints and the test vault are set on the messenger before the hosts are
        // registered and before a client makes its first call.
        plugins::FirebaseHost::of(messenger).setEndpointsForTesting(
            plugins::FirebaseEndpoints::loopback(quint16(m_firebase->port())));
        plugins::setHostVaultForTesting(messenger, m_vault);
        plugins::registerFirebaseCoreHost(messenger);
        plugins::registerFirebaseAuthHost(messenger);
        plugins::registerFirestoreHost(messenger);
        // Core, store and sign-in service all use this one messenger. That is how a sign-in made
        // through one auth client becomes known to the store, which has another.
        std::shared_ptr<plugins::FirebaseCore> core = plugins::FirebaseCore::overChannel(messenger);
        ledger::waitForTask(core->initializeApp(plugins::FirebaseOptions{
            QStringLiteral("key"), QStringLiteral("1:42:web:abc"), QStringLiteral("42"),
            QString::fromStdString(m_firebase->projectId()), QString()}));

        Browser *browser = m_browser.get();
        FakeOAuthServer *oauth = m_oauth.get();
        // A file of its own, so preferences left by the other tests in the shared folder don't
        // reach this store.
        const QString prefs = m_dir.filePath(QStringLiteral("channels.json"));
        app::ProviderContainer::Factories f;
        f.accountsStore = [prefs, &messenger] {
            ledger::AccountsStoreServices s;
            s.protectedStorage = plugins::ProtectedStorage::inMemory();
            s.preferences =
                ledger::LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(prefs));
            s.boxes = std::make_shared<ledger::MemoryLedgerBoxes>();
            // Unlike the store in makeServices, this one gets cloud clients, so a sign-in can lead
            // to an upload.
            auto cloud = std::make_shared<ledger::CloudClients>();
            cloud->firestore = plugins::DocumentStore::overChannel(messenger);
            cloud->auth = plugins::FirebaseAuth::overChannel(messenger);
            s.cloud = std::move(cloud);
            return std::make_unique<ledger::AccountsStore>(std::move(s));
        };
        f.authService = [core, browser, oauth, &messenger] {
            app::AuthServiceDependencies d;
            d.core = core;
            d.makeAuth = [&messenger]() -> std::shared_ptr<plugins::FirebaseAuth> {
                return plugins::FirebaseAuth::overChannel(messenger);
            };
            d.openBrowser = [browser](QUrl url) { return browser->open(std::move(url)); };
            d.oauth = {QStringLiteral("client"), QStringLiteral("secret"),
                       QUrl(QString::fromStdString(oauth->authorizationUrl())),
                       QUrl(QString::fromStdString(oauth->tokenUrl()))};
            d.redirectTimeout = std::chrono::seconds(20);
            return std::make_unique<app::AuthService>(std::move(d));
        };
        m_providers = std::make_unique<app::ProviderContainer>(std::move(f));
        m_host = new testsupport::ScriptedDialogHost;
        app::AppServices::Parts parts;
        parts.providers = m_providers.get();
        parts.dialogs = m_host;
        m_services = std::make_unique<app::AppServices>(parts);
        ledger::AccountsStore &store = m_providers->accountsStore();
        // The store finishes starting before the sign-in, so what follows tests its reaction to a
        // user arriving and not its start with one already there.
        ledger::waitForTask(store.whenStarted());

        OverviewSettingsController dialog;
        dialog.setServices(m_services.get());
        QVERIFY(!dialog.signedIn());
        dialog.signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.signingIn(), 10000);
        QCOMPARE(messages(), QStringList{QStringLiteral(
                                 "Signed in as pat@example.com. Cloud auto-sync is active.")});
        // The uid is worked out from the same text that the token answer above gives as id_token;
        // if the two differ, the test watches a document nobody writes.
        const std::string path =
            "users/" + fake_firebase::FakeFirebase::uidForCredential("pat@example.com");
        // The store heard the sign-in: it read the (missing) document and
        // wrote its list.
        QTRY_VERIFY_WITH_TIMEOUT(m_firebase->document(path), 5000);

        const QString id = ledger::waitForTask(store.createAccount(QStringLiteral("At once"),
                                                                   QStringLiteral("USD")))
                               .id();
        // Reads the document anew on each poll and looks for the account by its id, so its
        // position and the demo or default accounts beside it don't matter. No document yet counts
        // as not there.
        const auto inCloud = [&] {
            const auto doc = m_firebase->document(path);
            if (!doc) {
                return false;
            }
            for (const auto &account : doc->at("accounts")) {
                if (account.at("id").get<std::string>() == id.toStdString()) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(inCloud(), 5000);

        // A dialog opened now shows the user.
        OverviewSettingsController again;
        // A new controller is needed, since an open one keeps the state it read;
        // signedInRowsAndSignOut checks that.
        again.setServices(m_services.get());
        QVERIFY(again.signedIn());
        // Dropped here and not left to cleanup(), which runs after the local messenger is
        // destroyed. Services go before providers, as there.
        m_services.reset();
        m_providers.reset();
    }

    void signInWithoutFirebaseKeepsTheDialog()
    {
        makeServices(false);
        OverviewSettingsController dialog;
        dialog.setServices(m_services.get());
        QSignalSpy closed(&dialog, &OverviewSettingsController::closeRequested);
        // runSignIn() can be waited for, so the checks below need no polling. The flow itself must
        // end normally, with the failure turned into a message.
        QVERIFY(overviewtest::runFlow(dialog.runSignIn()));
        QCOMPARE(messages(),
                 QStringList{QStringLiteral(
                     "Sign in failed: Google Sign-In requires Firebase to be initialized. Ensure "
                     "Firebase.initializeApp() succeeds and Android is configured "
                     "(google-services.json + Gradle plugin).")});
        QCOMPARE(closed.count(), 0);
        QVERIFY(!dialog.signingIn());
    }

    void signedInRowsAndSignOut()
    {
        m_oauth->setTokenAnswer(200, R"({"id_token":"pat@example.com","access_token":"at"})");
        makeServices(true);
        // Signed in through the service, not the dialog, so the controller below starts with a
        // user present.
        QVERIFY(ledger::waitForTask(m_providers->authService().signInWithGoogle()));

        OverviewSettingsController dialog;
        dialog.setServices(m_services.get());
        QVERIFY(dialog.signedIn());
        QVERIFY(dialog.googleSignedIn());
        QCOMPARE(dialog.displayName(), QStringLiteral("pat"));
        QCOMPARE(dialog.email(), QStringLiteral("pat@example.com"));

        QSignalSpy closed(&dialog, &OverviewSettingsController::closeRequested);
        QVERIFY(overviewtest::runFlow(dialog.runSignOut()));
        // A successful sign-out closes the dialog once and says nothing; only a failure is
        // reported.
        QCOMPARE(closed.count(), 1);
        QVERIFY(messages().isEmpty());
        QVERIFY(!m_providers->authService().currentUser());
        // Read once: the open dialog keeps what it showed.
        QVERIFY(dialog.signedIn());
    }

    void signOutFailureKeepsTheDialogOpen()
    {
        // Must come before makeServices, which copies the vault pointer into the auth factory.
        // This vault still lets the sign-in below succeed; the error comes when signing out.
        m_vault = std::make_shared<overviewtest::StubbornVault>();
        makeServices(true);
        QVERIFY(ledger::waitForTask(m_providers->authService().signInWithGoogle()));
        OverviewSettingsController dialog;
        dialog.setServices(m_services.get());
        QSignalSpy closed(&dialog, &OverviewSettingsController::closeRequested);
        dialog.signOut(); // started like a tap: nothing may escape
        // signOut() gives nothing to wait for, so the message marks its end. The dialog then has
        // to be still open.
        QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 1, 5000);
        QCOMPARE(messages().first(), QStringLiteral("Sign out failed: The keyring is locked"));
        QCOMPARE(closed.count(), 0);
    }

    // A signed-in Google user whose profile has neither a name nor an e-mail
    // address (the fake's tokens carry neither).
    void userWithoutNameOrEmail()
    {
        m_oauth->setConsent(Consent::Grant);
        m_oauth->setTokenAnswer(0, {});
        makeServices(true);
        QVERIFY(ledger::waitForTask(m_providers->authService().signInWithGoogle()));
        const auto user = m_providers->authService().currentUser();
        QVERIFY(user);
        // The uid proves this is a real signed-in user and that only the profile is bare.
        QVERIFY(!user->value(QStringLiteral("uid")).toString().isEmpty());
        QVERIFY(user->value(QStringLiteral("email")).toString().isEmpty());
        QVERIFY(user->value(QStringLiteral("displayName")).toString().isEmpty());

        OverviewSettingsController dialog;
        dialog.setServices(m_services.get());
        QVERIFY(dialog.signedIn());
        QVERIFY(dialog.googleSignedIn());
        // With no name and no address to take one from, the dialog falls back to "User" and leaves
        // the address empty.
        QCOMPARE(dialog.displayName(), QStringLiteral("User"));
        QCOMPARE(dialog.email(), QString());
        QCOMPARE(OverviewSettingsController::signedInMessage(*user),
                 QStringLiteral("Signed in. Cloud auto-sync is active."));
    }

    void aboutBox()
    {
        makeServices(false);
        OverviewSettingsController dialog;
        dialog.setServices(m_services.get());
        QVERIFY(overviewtest::runFlow(dialog.runAbout()));
        // The scripted host records the component name and properties it is asked to show, so the
        // box is checked without any QML.
        QCOMPARE(m_host->components(), QStringList{QStringLiteral("OverviewAboutDialog")});
        const QVariantMap properties = m_host->calls().first().properties;
        QCOMPARE(properties.value("version").toString(),
                 QStringLiteral("Version 2.5.0 (Cloud Sync + Email Auth)"));
        const QString details = properties.value("details").toString();
        // Only the start is fixed, so the rest of the build number may change without breaking the
        // test.
        QVERIFY2(details.startsWith(QStringLiteral("Installed build 2.5.")), qPrintable(details));
        // The folder is that of the platform's default preferences file, not of the temporary one
        // used by this test, and it is written with the system's own separators.
        QVERIFY2(details.contains(QDir::toNativeSeparators(
                     QFileInfo(platform::PreferenceStore::defaultFilePath()).absolutePath())),
                 qPrintable(details));
    }
};

QTEST_MAIN(TestOverviewSignIn)
#include "tst_overview_sign_in.moc"
