// "Delete Everything" against the local Firebase fake: the cloud account,
// then the local data, then the sign-in, each only after the one before
// succeeded; what is shown; and that nothing reaches the cloud afterwards.
// Last, sign-out and "Delete Everything" once through the settings dialog's
// real QML.
#include "accounts/dialogs/account_overview_page_actions.h"
#include "app/app.h"
#include "fake_firebase.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/providers.h"
#include "kit/services/auth_service.h"
#include "kit/services/firebase_app.h"
#include "kit/services/firebase_app_testing.h"
#include "ledger/records/account_state.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/cloud_clients.h"
#include "ledger/util/wait_for_task.h"
#include "manual_upload_timer.h"
#include "overview_test_support.h"
#include "platform/preference_store.h"
#include "plugins/cloud_functions.h"
#include "plugins/firestore.h"
#include "plugins/protected_storage.h"
#include "qml_flow_support.h"
#include "reminder_test_support.h"
#include "scripted_dialog_host.h"
#include "stubborn_vault.h"
#include "vellum/app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

using app::AccountOverviewPageActions;
using fake_firebase::Endpoint;
using fake_firebase::FakeFirebase;

namespace {

// Used as the Google credential at sign-in. The fake derives the uid from the same string, which
// is how the tests know the name of the "users/<uid>" document.
const char *kWho = "pat@example.com";

// Opens when the test says so.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Stays true once released, so a sign-out that starts later passes straight through.
    bool open = false;
    // Set by the sign-out just before it waits, so a test can tell that the flow has got as far as
    // signing out.
    bool reached = false;
    // The flag is set before the signal goes out. A sign-out that begins after the release then
    // sees an open gate and does not wait for a signal that has already passed.
    void release()
    {
        open = true;
        emit opened();
    }
signals:
    void opened();
};

// The auth client of the sign-in service: the shared client, with a log and
// a sign-out that may wait at a gate.
class LoggedAuth final : public plugins::FirebaseAuth
{
public:
    // log and gate are borrowed and have to outlive this client. A null gate means that the
    // sign-out does not wait.
    LoggedAuth(std::shared_ptr<plugins::FirebaseAuth> inner, QStringList *log, Gate *gate)
        : m_inner(std::move(inner))
        , m_log(log)
        , m_gate(gate)
    {
    }
    std::optional<plugins::FirebaseUser> currentUser() const override
    {
        return m_inner->currentUser();
    }
    plugins::ListenerHandle onAuthStateChanged(plugins::AuthStateListener listener) override
    {
        return m_inner->onAuthStateChanged(std::move(listener));
    }
    QCoro::Task<plugins::FirebaseUser> signInWithGoogleCredential(QString id, QString at) override
    {
        return m_inner->signInWithGoogleCredential(std::move(id), std::move(at));
    }
    QCoro::Task<void> signOut() override
    {
        // open is tested first because a wait that starts after opened() was emitted would not
        // end.
        if (m_gate && !m_gate->open) {
            m_gate->reached = true;
            co_await qCoro(m_gate, &Gate::opened);
        }
        // Logged after the gate and before the real sign-out. A sign-out held at the gate is
        // therefore not in the log yet, while one that fails is, and the test with the failing
        // vault counts on that.
        m_log->append(QStringLiteral("signOut"));
        co_await m_inner->signOut();
    }

private:
    std::shared_ptr<plugins::FirebaseAuth> m_inner;
    QStringList *m_log;
    Gate *m_gate;
};

// Writes the name of a called function into the same list that LoggedAuth uses, so one list shows
// the order of the cloud deletion and the sign-out.
class LoggedFunctions final : public plugins::CloudFunctions
{
public:
    LoggedFunctions(std::shared_ptr<plugins::CloudFunctions> inner, QStringList *log)
        : m_inner(std::move(inner))
        , m_log(log)
    {
    }
    QCoro::Task<plugins::Json> call(QString name, QString region, plugins::Json data,
                                    std::chrono::milliseconds timeout) override
    {
        // Logged before name is moved away below, and before the call, so a call that the server
        // refuses is in the log as well.
        m_log->append(name);
        co_return co_await m_inner->call(std::move(name), std::move(region), std::move(data),
                                         timeout);
    }

private:
    std::shared_ptr<plugins::CloudFunctions> m_inner;
    QStringList *m_log;
};

} // namespace

// The tests share one fake server, and each builds its own Device against it with makeDevice().
// They queue the dialog answers, run the deletion flow, and then compare the log, the shown
// messages, the store and the server's request counts. makeDevice() clears what its own setup left
// in the logs and counts, so the numbers belong to the flow under test.
class TestOverviewDeleteEverything : public QObject
{
    Q_OBJECT

    FakeFirebase m_server;
    // Holds the preference files of all devices and is removed together with the test object.
    QTemporaryDir m_dir;

    // One signed-in device with two accounts, one of them with a recurring
    // entry (which has a reminder).
    struct Device
    {
        // The one signed-in client. The store's cloud side uses it directly and the sign-in
        // service through LoggedAuth, so a sign-out through the service takes effect for both.
        std::shared_ptr<plugins::FirebaseAuthRest> auth;
        std::shared_ptr<testing::RecordingReminders> reminders =
            std::make_shared<testing::RecordingReminders>();
        // Points at a timer that the store owns. It stays null until the store asks for one, so it
        // is tested before use.
        testsupport::ManualUploadTimer *timer = nullptr;
        QStringList log;
        Gate gate;
        // Declared after log and gate and so destroyed before them: the auth client made inside
        // holds pointers to both.
        std::unique_ptr<app::ProviderContainer> providers;
        // Scripted answers for the dialogs. makeDevice() deletes it and leaves null when the real
        // dialogs are wanted.
        testsupport::ScriptedDialogHost *host = new testsupport::ScriptedDialogHost;
        std::unique_ptr<app::AppServices> services;
        std::unique_ptr<AccountOverviewPageActions> actions;
        // The id of the reminder for the recurring entry, kept here because the account and the
        // entry it is computed from are gone after the wipe.
        int recurringReminderId = 0;

        ledger::AccountsStore &store() { return providers->accountsStore(); }
        app::AuthService &authService() { return providers->authService(); }
        // Reads the history and not what is on screen, since a message is shown for just 1 ms in
        // these tests.
        QStringList messages() const { return services->messages()->history(); }
    };

    // realDialogs: the app's own dialog host, for a root view over the device.
    std::unique_ptr<Device> makeDevice(std::shared_ptr<plugins::CredentialVault> vault = {},
                                       bool gated = false, bool realDialogs = false)
    {
        // Each device starts from an empty cloud copy.
        m_server.removeDocument("users/" + FakeFirebase::uidForCredential(kWho));
        auto d = std::make_unique<Device>();
        const plugins::FirebaseOptions options{
            QStringLiteral("key"), QStringLiteral("1:42:web:abc"), QStringLiteral("42"),
            QString::fromStdString(m_server.projectId()), QString()};
        const auto endpoints = plugins::FirebaseEndpoints::loopback(quint16(m_server.port()));
        d->auth = std::make_shared<plugins::FirebaseAuthRest>(
            options, endpoints, vault ? vault : plugins::CredentialVault::inMemory());
        // Signed in before the store and the sign-in service are made, so both find a user when
        // they start.
        ledger::waitForTask(d->auth->signInWithGoogleCredential(QString::fromUtf8(kWho), {}));
        auto auth = d->auth;

        auto cloud = std::make_shared<ledger::CloudClients>();
        cloud->auth = auth;
        cloud->firestore = std::make_shared<plugins::FirestoreRest>(
            options, endpoints, [auth](bool force) { return auth->idToken(force); });
        // The timer factory writes into the device through this pointer. It stays valid when the
        // unique_ptr is returned, because the Device itself does not move.
        Device *raw = d.get();
        cloud->makeTimer = [raw] {
            auto t = std::make_unique<testsupport::ManualUploadTimer>();
            // The plain pointer is taken before the ownership goes to the store, so that the test
            // can fire the timer by hand.
            raw->timer = t.get();
            return t;
        };
        // This service is set for the whole process and points into this device's log; cleanup()
        // takes it out again after the test.
        app::setFirebaseFunctionsForTesting(std::make_shared<LoggedFunctions>(
            std::make_shared<plugins::CloudFunctionsRest>(options, endpoints,
                                                          [auth]() -> QCoro::Task<QString> {
                                                              // A call made while signed out goes out with an
                                                              // empty token and does not ask a missing user for
                                                              // one.
                                                              if (!auth->currentUser()) {
                                                                  co_return QString();
                                                              }
                                                              co_return co_await auth->idToken(
                                                                  false);
                                                          }),
            &d->log));

        // A new file for each device, prefs-1.json, then prefs-2.json and so on, so no device
        // loads what an earlier test stored.
        const QString prefs = m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_devices));
        auto reminders = d->reminders;
        std::shared_ptr<plugins::FirebaseCore> core = plugins::FirebaseCore::local();
        ledger::waitForTask(core->initializeApp(options));
        Gate *gate = gated ? &d->gate : nullptr;
        QStringList *log = &d->log;
        app::ProviderContainer::Factories f;
        // The factories run after this line and may run after makeDevice() has returned, so they
        // capture copies: shared pointers, the file name, and the log and gate pointers into the
        // heap-allocated Device.
        f.accountsStore = [=] {
            ledger::AccountsStoreServices s;
            s.protectedStorage = plugins::ProtectedStorage::inMemory();
            s.preferences =
                ledger::LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(prefs));
            s.boxes = std::make_shared<ledger::MemoryLedgerBoxes>();
            s.cloud = cloud;
            s.reminders = reminders;
            return std::make_unique<ledger::AccountsStore>(std::move(s));
        };
        f.authService = [=] {
            app::AuthServiceDependencies deps;
            deps.core = core;
            deps.makeAuth = [=]() -> std::shared_ptr<plugins::FirebaseAuth> {
                return std::make_shared<LoggedAuth>(auth, log, gate);
            };
            deps.openBrowser = [](QUrl) -> QCoro::Task<bool> { co_return false; };
            return std::make_unique<app::AuthService>(std::move(deps));
        };
        d->providers = std::make_unique<app::ProviderContainer>(std::move(f));
        app::AppServices::Parts parts;
        parts.providers = d->providers.get();
        if (realDialogs) {
            // The exchange leaves null in d->host, so parts.dialogs is null below. The settings
            // test then finds a QmlDialogHost in the services.
            delete std::exchange(d->host, nullptr);
        }
        parts.dialogs = d->host;
        d->services = std::make_unique<app::AppServices>(parts);
        app::setDisplayMsForTesting(*d->services->messages(), 1);
        d->actions = std::make_unique<AccountOverviewPageActions>(d->services.get());

        auto &store = d->store();
        // The store has to finish its start before accounts are created in it.
        ledger::waitForTask(store.whenStarted());
        const QString everyday = ledger::waitForTask(store.createAccount(QStringLiteral("Everyday"),
                                                                         QStringLiteral("USD")))
                                     .id();
        ledger::waitForTask(store.createAccount(QStringLiteral("Trip"), QStringLiteral("EUR")));
        ledger::AccountsStore::EntryValues rent;
        rent.amount = 1200;
        rent.title = QStringLiteral("Rent");
        rent.date = ledger::DateTime::now();
        // Recurring entries are the ones with a reminder, which gives the wipe something to
        // cancel.
        rent.recurring = true;
        ledger::waitForTask(store.addTransaction(everyday, rent));
        // Lets the save and its follow-up work finish before the entry is read back. It is the
        // account's sole entry, so first() below is the rent.
        settle(*d);
        const auto entries = store.byId(everyday)->state()->transactions();
        d->recurringReminderId =
            ledger::AccountsStore::_notificationIdFor(everyday, entries.first().id());
        // The authService is made, signed in, and the cloud copy is up to date.
        if (!d->authService().isGoogleSignedIn()) {
            qWarning("not signed in with Google");
        }
        // Sends the waiting upload now, so that the account's document is in the cloud before a
        // test deletes it.
        if (d->timer && d->timer->isActive()) {
            d->timer->fire();
        }
        settle(*d);
        // Forgets what the setup itself caused. From here on, the log, the cancelled reminders and
        // the request counts start from nothing.
        d->log.clear();
        d->reminders->cancelled.clear();
        d->reminders->dailyCancelled = 0;
        m_server.resetCounts();
        return d;
    }

    // Waits until the device is quiet, in the order in which work arises: events start saves, and
    // saves may start cloud calls. Waiting for the cloud first could miss a call that a later save
    // makes.
    static void settle(Device &d)
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        ledger::waitForTask(d.store().waitForSaves());
        // A timeout marks the test as failed but returns from settle() alone, so the caller goes
        // on.
        QTRY_COMPARE_WITH_TIMEOUT(d.store().cloudCallsRunning(), 0, 5000);
    }

    int m_devices = 0;

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }
    // Runs after failed tests too. It removes the process-wide functions service and puts back a
    // deletion function that succeeds, since one test replaces it with a function that throws.
    void cleanup()
    {
        app::setFirebaseFunctionsForTesting({});
        m_server.clearFailures();
        m_server.setFunction(
            "deleteMyAccount",
            [](const nlohmann::json &, const std::string &uid) -> nlohmann::json {
                // An empty uid means that the caller was not signed in.
                if (uid.empty()) {
                    throw fake_firebase::FunctionError{"UNAUTHENTICATED", "Sign in first."};
                }
                return {{"success", true}};
            });
    }

    void deletesInOrderAndLeavesNothing()
    {
        auto d = makeDevice();
        const std::string doc = "users/" + FakeFirebase::uidForCredential(kWho);
        QVERIFY(m_server.document(doc));
        bool spinnerClosed = false;
        d->host->answer(true);
        // The second dialog is the spinner. The flow ends it through the closer passed in the
        // request, so the script listens for that signal and gives an empty answer itself.
        d->host->answerWith([&spinnerClosed](const app::DialogRequest &request) {
            auto *closer = qobject_cast<app::DialogCloser *>(
                request.properties.value("closer").value<QObject *>());
            if (closer) {
                QObject::connect(closer, &app::DialogCloser::closeRequested,
                                 [&spinnerClosed] { spinnerClosed = true; });
            }
            return QVariant();
        });

        QVERIFY2(overviewtest::runFlow(d->actions->_deleteCloudAccountNow()), "did not end");

        QCOMPARE(d->host->components(), (QStringList{QStringLiteral("ConfirmDeleteDialog"),
                                                     QStringLiteral("OverviewProgressDialog")}));
        const auto confirm = d->host->calls().at(0);
        QCOMPARE(confirm.properties.value("title").toString(),
                 QStringLiteral("Delete Everything?"));
        QCOMPARE(confirm.properties.value("deleteText").toString(),
                 QStringLiteral("Wipe everything"));
        QCOMPARE(confirm.properties.value("message").toString(),
                 QStringLiteral("This will permanently delete your Firebase account (UID), cloud "
                                "backup, and storage "
                                "files for this account, and wipe all local app data on this "
                                "device. This cannot be "
                                "undone."));
        // The spinner may not be dismissed by a click outside it while the deletion runs.
        QVERIFY(!d->host->calls().at(1).barrierDismissible);
        QVERIFY(spinnerClosed);

        // One list for both steps, so this also checks the order: the cloud account goes first and
        // the sign-out comes last.
        QCOMPARE(d->log,
                 (QStringList{QStringLiteral("deleteMyAccount"), QStringLiteral("signOut")}));
        QVERIFY(d->store().accounts().isEmpty());
        QVERIFY(!d->authService().currentUser());
        QCOMPARE(d->messages(), QStringList{QStringLiteral("Everything deleted successfully")});
        QVERIFY(!m_server.document(doc));
        // The reminders went with the data.
        QVERIFY(d->reminders->cancelled.contains(d->recurringReminderId));
        QVERIFY(d->reminders->dailyCancelled >= 1);
        // Nothing was written to the cloud after the deletion call.
        settle(*d);
        // Fired by hand to send any upload that was left waiting; one that had survived the wipe
        // would show up in the count below.
        if (d->timer) {
            d->timer->fire();
        }
        settle(*d);
        // makeDevice() reset the counts after its own upload, so 0 means that no write has
        // happened since the flow began.
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);
    }

    void cancelChangesNothing()
    {
        auto d = makeDevice();
        d->host->answer(false);
        // The confirmation is answered with false, so the flow has to end before its first step:
        // an empty log, no function request and both accounts still there.
        QVERIFY(overviewtest::runFlow(d->actions->_deleteCloudAccountNow()));
        QCOMPARE(d->host->components(), QStringList{QStringLiteral("ConfirmDeleteDialog")});
        QVERIFY(d->log.isEmpty());
        QCOMPARE(d->store().accounts().size(), 2);
        QVERIFY(d->authService().currentUser());
        QVERIFY(d->messages().isEmpty());
        QCOMPARE(m_server.requestCount(Endpoint::Function), 0);
    }

    void cloudFunctionErrorStopsAtTheFirstStep_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with a message") << "Deletion is switched off for this project"
                                        << "Deletion is switched off for this project";
        // An error without text must not lead to an empty message, so the flow shows its own
        // wording.
        QTest::newRow("without a message") << ""
                                           << "Account deletion failed";
    }
    void cloudFunctionErrorStopsAtTheFirstStep()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        const std::string text = message.toStdString();
        m_server.setFunction("deleteMyAccount",
                             [text](const nlohmann::json &, const std::string &) -> nlohmann::json {
                                 throw fake_firebase::FunctionError{"PERMISSION_DENIED", text};
                             });
        auto d = makeDevice();
        d->host->answer(true);
        QVERIFY(overviewtest::runFlow(d->actions->_deleteCloudAccountNow()));
        // The function was called and refused, and no sign-out follows. The accounts, the user and
        // the reminders below have to be untouched as well.
        QCOMPARE(d->log, QStringList{QStringLiteral("deleteMyAccount")});
        QCOMPARE(d->messages(), QStringList{shown});
        QCOMPARE(d->store().accounts().size(), 2);
        QVERIFY(d->authService().currentUser());
        QVERIFY(d->reminders->cancelled.isEmpty());
        QCOMPARE(d->reminders->dailyCancelled, 0);
    }

    void unreachableFunctionsShowTheirError()
    {
        auto d = makeDevice();
        // No cloud-function service at all (the Windows program).
        app::setFirebaseFunctionsForTesting(nullptr);
        struct NoChannel final : plugins::CloudFunctions
        {
            QCoro::Task<plugins::Json> call(QString, QString, plugins::Json,
                                            std::chrono::milliseconds) override
            {
                throw plugins::FirebaseException(
                    QStringLiteral("functions"), QStringLiteral("unavailable"),
                    QStringLiteral("Unable to establish connection on channel."));
                // Not reached, but it makes the function a coroutine. Without it the exception
                // would leave call() directly and not come out of the co_await, as it does with a
                // real service.
                co_return {};
            }
        };
        // Installed after makeDevice(), which sets its own logged service and would replace this
        // one.
        app::setFirebaseFunctionsForTesting(std::make_shared<NoChannel>());
        d->host->answer(true);
        QVERIFY(overviewtest::runFlow(d->actions->_deleteCloudAccountNow()));
        QCOMPARE(d->messages(),
                 QStringList{QStringLiteral("Unable to establish connection on channel.")});
        QCOMPARE(d->store().accounts().size(), 2);
        QVERIFY(d->authService().currentUser());
    }

    void signOutFailureAfterTheWipeSaysWhatHappened()
    {
        // With this vault the sign-out fails after the cloud account and the local data are gone.
        // The message therefore has to report both the deletion and the failed sign-out.
        auto d = makeDevice(std::make_shared<overviewtest::StubbornVault>());
        d->host->answer(true);
        QVERIFY(overviewtest::runFlow(d->actions->_deleteCloudAccountNow()));
        QCOMPARE(d->log,
                 (QStringList{QStringLiteral("deleteMyAccount"), QStringLiteral("signOut")}));
        QVERIFY(d->store().accounts().isEmpty());
        QCOMPARE(d->messages(),
                 QStringList{QStringLiteral(
                     "Everything deleted; signing out failed: The keyring is locked")});
    }

    // A save asked for while the wipe holds the saves must not upload before
    // the sign-out has landed.
    void noUploadBetweenTheWipeAndTheSignOut()
    {
        auto d = makeDevice({}, true);
        // Read before the wipe starts, because the edit below still needs an account id.
        const QString everyday = d->store().accounts().first().id();
        // Holds the deletion of the cloud document, which stops the flow in the middle of the
        // wipe.
        m_server.hangNext(Endpoint::DeleteDocument);
        d->host->answer(true);
        bool ended = false;
        // The lambda captures nothing and takes all it needs as parameters. It is a temporary, and
        // captures would be gone with it while the coroutine still runs; parameters live in the
        // coroutine frame.
        [](QCoro::Task<void> t, bool &done) -> QCoro::Task<void> {
            co_await std::move(t);
            done = true;
        }(d->actions->_deleteCloudAccountNow(), ended);

        // The wipe waits on the cloud; an edit now only queues a save.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(Endpoint::DeleteDocument), 1, 5000);
        ledger::AccountsStore::EntryValues coffee;
        coffee.amount = 3;
        coffee.title = QStringLiteral("Coffee");
        coffee.date = ledger::DateTime::now();
        // Not waited for: the save stays queued until the wipe goes on, which happens after
        // releaseHanging() below, so a wait here would not end.
        d->store().addTransaction(everyday, coffee);
        m_server.releaseHanging();

        // The wipe is over and the sign-out stands at the gate. The user is still signed in, so
        // this is the moment when a stray upload could still get through.
        QTRY_VERIFY_WITH_TIMEOUT(d->gate.reached, 5000);
        ledger::waitForTask(d->store().waitForSaves());
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        QVERIFY(d->store().accounts().isEmpty());
        QVERIFY(!d->store().uploadPending());
        if (d->timer) {
            d->timer->fire();
        }
        // Even a sync asked for directly must not write while the sign-out is pending.
        ledger::waitForTask(d->store().syncToCloud());
        QTRY_COMPARE_WITH_TIMEOUT(d->store().cloudCallsRunning(), 0, 5000);
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);

        // Lets the sign-out finish. The count of writes is compared once more afterwards, to cover
        // the end of the flow too.
        d->gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
        QCOMPARE(d->messages(), QStringList{QStringLiteral("Everything deleted successfully")});
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);
    }

    // Runs last: the root view keeps the services it saw first.
    void signOutAndDeleteEverythingThroughTheSettingsDialog()
    {
        auto d = makeDevice({}, false, true);
        auto &binding = vellum::AppBinding::ensureInitialized();
        auto *root = new app::CoinvaleApp(binding, binding.qmlEngine());
        root->setProviders(d->providers.get());
        root->setServices(d->services.get());
        QVERIFY(root->build());
        binding.window()->show();
        // The clicks below go to a real window, so it has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(binding.window()));
        auto *host = qobject_cast<app::QmlDialogHost *>(d->services->dialogs());
        QVERIFY(host);
        // Opens the settings as the overview page does and waits for the dialog. The result is
        // null if it does not appear in time.
        auto openSettings = [&] {
            AccountOverviewPageActions::forPage(d->services.get(), nullptr)->_showSettingsSheet();
            return testsupport::waitForDialog(*host, QStringLiteral("overviewSettingsDialog"));
        };

        QQuickItem *settings = openSettings();
        QVERIFY2(settings, "the settings dialog did not open within 3 s");
        QVERIFY(
            testsupport::click(testsupport::findByName(settings, QStringLiteral("signOutRow"))));
        QVERIFY2(
            testsupport::waitUntil(
                [&] { return !d->authService().currentUser() && host->openCount() == 0; }, 5000),
            "sign-out did not end with the dialog closed within 5 s");
        QCOMPARE(d->log, QStringList{QStringLiteral("signOut")});
        // A plain sign-out leaves the local accounts alone, unlike the deletion further down.
        QCOMPARE(d->store().accounts().size(), 2);

        // Signed in again: the dialog offers "Delete Everything".
        ledger::waitForTask(d->auth->signInWithGoogleCredential(QString::fromUtf8(kWho), {}));
        QVERIFY2(testsupport::waitUntil([&] { return d->authService().isGoogleSignedIn(); }),
                 "the sign-in did not reach the app within 3 s");
        // Removes the first sign-out, so the list compared at the end holds the deletion flow
        // alone.
        d->log.clear();
        // Fetched anew, because the earlier pointer belongs to a dialog that has closed.
        settings = openSettings();
        QVERIFY2(settings, "the settings dialog did not open within 3 s");
        QVERIFY(testsupport::click(
            testsupport::findByName(settings, QStringLiteral("deleteEverythingRow"))));
        QQuickItem *confirm =
            testsupport::waitForDialog(*host, QStringLiteral("confirmDeleteDialog"));
        QVERIFY2(confirm, "the confirmation did not open within 3 s");
        QVERIFY(testsupport::clickNamed(confirm, QStringLiteral("Wipe everything")));
        QVERIFY2(testsupport::waitUntil(
                     [&] {
                         return d->messages().contains(
                                    QStringLiteral("Everything deleted successfully")) &&
                                host->openCount() == 0;
                     },
                     10000),
                 "the deletion did not end with its message within 10 s");
        QCOMPARE(d->log,
                 (QStringList{QStringLiteral("deleteMyAccount"), QStringLiteral("signOut")}));
        QVERIFY(d->store().accounts().isEmpty());
        QVERIFY(!d->authService().currentUser());
        QVERIFY(!m_server.document("users/" + FakeFirebase::uidForCredential(kWho)));

        // The device is destroyed at the end of this function while the root view lives on, so the
        // root has to let go of both pointers first.
        root->setProviders(nullptr);
        root->setServices(nullptr);
    }
};

QTEST_MAIN(TestOverviewDeleteEverything)
#include "tst_overview_delete_everything.moc"
