// Start-up against a temporary home: the one-time clean-up, the box store,
// the deferred chain with scripted platform services, and the whole start in
// the engine (the root view, and the window for data held by a running
// instance).
#include "app/app_start.h"
#include "app/bootstrap/app_bootstrap.h"
#include "app/bootstrap/app_bootstrap_testing.h"
#include "burrow/burrow.h"
#include "burrow_vellum/burrow_x.h"
#include "kit/services/navigator_key.h"
#include "ledger/reminders/reminder_scheduler.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"
#include "platform/app_folders.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "quick_test_support.h"
#include "vellum/app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using app::AppBootstrap;

namespace {

// Drives a coroutine to its end from a test slot, which is a plain function and cannot await. It
// takes tasks without a result; the others go to waitForTask() directly.
void run(QCoro::Task<void> task)
{
    ledger::waitForTask(std::move(task));
}

// Stands in for the platform's reminders and counts the two calls the start-up chooses between, so
// a test can tell "scheduled", "cancelled" and "left alone" (both counts 0) apart.
struct RecordingReminders : ledger::ReminderScheduler
{
    int scheduled = 0;
    int cancelled = 0;
    QCoro::Task<void> scheduleDailyReminders() override
    {
        ++scheduled;
        co_return;
    }
    QCoro::Task<void> cancelDailyReminders() override
    {
        ++cancelled;
        co_return;
    }
    // Single notifications are accepted and not counted; no test here looks at them.
    QCoro::Task<void> scheduleNotification(int, QString, QString, ledger::DateTime) override
    {
        co_return;
    }
    QCoro::Task<void> cancel(int) override { co_return; }
};

// The folder of the built programs, for the tests that start real processes. The variable has to
// be set for the run, since the paths are made as binDir() + "/name".
QString binDir()
{
    return qEnvironmentVariable("LW_BIN_DIR");
}

// The environment of the app run in a temporary home on the offscreen
// platform, with its documents folder at docs.
QProcessEnvironment appEnvironment(const QTemporaryDir &home, const QString &docs)
{
    // Starts from the real environment, so that library paths and the like still work, and
    // overrides only what would lead the program to the user's own files or to a screen.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    // The preference file of a started program lies below this folder; the signal tests build the
    // same .local/share path to fill it beforehand and read it afterwards.
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_DOCUMENTS_DIR", docs);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Renders Qt Quick without a GPU, which the offscreen platform need not offer.
    env.insert("QT_QUICK_BACKEND", "software");
    return env;
}

} // namespace

// Holds two kinds of test. The first kind calls the start-up steps in this process, with the
// platform services replaced by services() and the files in m_home. The second kind starts the
// built program in a temporary home of its own and judges it by exit code, error output and the
// files it leaves. The slots run in the order of their declaration, and init() and cleanup() run
// around each data row. The box store, the installed services and the app binding belong to the
// process, not to a test, which is why init() sets up so much anew.
class TestAppBootstrap : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // The services read this member at the time of the call, so a test that assigns a newly opened
    // store here makes the next start-up step use it, as after a restart.
    std::shared_ptr<platform::PreferenceStore> m_prefs;
    std::shared_ptr<RecordingReminders> m_reminders;
    // The answers the scripted services give. A test changes them before it runs a step, and
    // init() puts them back.
    bool m_dataFolder = true;
    QString m_permissionStatus = "granted";
    bool m_permissionFails = false;
    // Counts the permission requests made through the services; it is the only trace a request
    // leaves.
    int m_permissionRequests = 0;

    QString documents() const { return m_home->filePath("Documents"); }

    // Begins with the app's own services and replaces those that would reach the platform or the
    // network. The lambdas capture this object, so the set must not be used after the test object
    // is gone.
    app::BootstrapServices services()
    {
        app::BootstrapServices s = app::BootstrapServices::forApp();
        s.preferences = [this] { return m_prefs; };
        s.dataFolderExists = [this] { return m_dataFolder; };
        // There is no co_ keyword in the body, so this is an ordinary function: the exception
        // leaves at the call itself and not when the task is awaited. The step has to catch both
        // forms.
        s.initializeFirebaseApp = []() -> QCoro::Task<void> {
            throw std::runtime_error("no Firebase here");
        };
        s.initializeNotifications = []() -> QCoro::Task<void> { co_return; };
        s.initializeAds = []() -> QCoro::Task<void> { co_return; };
        s.notificationPermissionStatus = [this]() -> QCoro::Task<QString> {
            if (m_permissionFails) {
                throw std::runtime_error("no permission service");
            }
            co_return QString(m_permissionStatus);
        };
        s.requestNotificationPermission = [this]() -> QCoro::Task<void> {
            ++m_permissionRequests;
            co_return;
        };
        // Captured by value: the set keeps the recorder it was made with. init() therefore has to
        // create the new recorder before it calls services().
        auto reminders = m_reminders;
        s.reminders = [reminders] { return reminders; };
        return s;
    }

    // An accounts store on this test's preference file and the process's
    // box store, as the app makes it.
    std::unique_ptr<ledger::AccountsStore>
    storeOnTheHome(std::shared_ptr<plugins::ProtectedStorage> keys) const
    {
        // The keys come from the caller because a test passes the same ones to the store it makes
        // after a "restart", which must be able to read what the earlier store wrote.
        ledger::AccountsStoreServices services;
        services.protectedStorage = std::move(keys);
        services.preferences = ledger::LedgerPreferences::fromPlatform(m_prefs);
        // The process has one box store, so initializeBurrow() should have opened it before a
        // store made here starts working.
        services.boxes = ledger::LedgerBoxes::overBurrow(burrow::Burrow());
        return std::make_unique<ledger::AccountsStore>(std::move(services));
    }

    // Makes an empty file with the name of a box, which is enough where only its existence is
    // checked. A failing QVERIFY returns from this helper alone; the calling test is marked as
    // failed but runs on.
    void putBoxFile(const QString &name)
    {
        QFile f(QDir(documents()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void init()
    {
        // Boxes still open from an earlier test would go on using that test's folder, so they are
        // closed before the home is replaced.
        burrow::Burrow().close();
        // The assignment destroys the previous QTemporaryDir, which deletes the earlier test's
        // folder with everything in it.
        m_home = std::make_unique<QTemporaryDir>();
        QDir().mkpath(documents());
        // The provider outlives this call, so it holds a copy of the path and does not look at
        // m_home.
        const QString docs = documents();
        burrow::BurrowX::setDocumentsFolderProvider([docs] { return docs; });
        // The start-up sets the box store's folder only while the entry
        // adapter is unregistered, that is once per process: each test points
        // it at its own folder, or later tests would write into (and bring
        // back) the first test's deleted one.
        burrow::BurrowX::initVellum(burrow::Burrow());
        m_prefs = platform::PreferenceStore::openFile(m_home->filePath("support/prefs.json"));
        m_reminders = std::make_shared<RecordingReminders>();
        m_dataFolder = true;
        m_permissionStatus = "granted";
        m_permissionFails = false;
        m_permissionRequests = 0;
        // Comes after the recorder is created, and also removes a set that the previous test
        // installed for itself.
        app::setBootstrapServicesForTesting(services());
    }
    // Runs after a failed test too, so an early return from a QVERIFY leaves no box open.
    void cleanup() { burrow::Burrow().close(); }

    void cleanUp_data()
    {
        // An empty optional means that the marker is not in the file at all, which is different
        // from a stored false.
        QTest::addColumn<std::optional<bool>>("firstLaunchDone");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("cleared");
        const QString running = AppBootstrap::runningVersion();
        QTest::newRow("first start") << std::optional<bool>() << QString() << false << true;
        QTest::newRow("markers and folder")
            << std::optional<bool>(true) << running << true << false;
        // A differing version by itself clears nothing; the test body then expects it to be
        // overwritten with the running one.
        QTest::newRow("upgrade keeps the data")
            << std::optional<bool>(true) << "2.4.0" << true << false;
        // The markers alone are not enough: with the data folder missing, what is stored counts as
        // left over and is cleared.
        QTest::newRow("folder gone") << std::optional<bool>(true) << running << false << true;
        // Here the folder and the version are both in order, so the false marker alone has to
        // cause the clearing.
        QTest::newRow("marker false") << std::optional<bool>(false) << running << true << true;
    }
    void cleanUp()
    {
        QFETCH(std::optional<bool>, firstLaunchDone);
        QFETCH(QString, version);
        QFETCH(bool, folder);
        QFETCH(bool, cleared);
        // Read through the dataFolderExists service; the real Documents folder exists in every row
        // and does not decide.
        m_dataFolder = folder;
        if (firstLaunchDone) {
            m_prefs->setBool(AppBootstrap::firstLaunchKey, *firstLaunchDone);
        }
        if (!version.isEmpty()) {
            m_prefs->setString(AppBootstrap::versionInstalledKey, version);
        }
        // Keys besides the two markers. They must go together or stay together, so each is checked
        // after the clean-up.
        const QStringList others{"accounts", "deleted_accounts", "ads_last_interstitial_shown_ms",
                                 "selected_chart_index", "cloud_backup_data"};
        for (const QString &key : others) {
            m_prefs->setString(key, "x");
        }
        putBoxFile("appbox.burrow");
        putBoxFile("transactions.burrow");

        run(AppBootstrap::clearCachedCredentials());

        QCOMPARE(QFile::exists(QDir(documents()).filePath("appbox.burrow")), !cleared);
        QCOMPARE(QFile::exists(QDir(documents()).filePath("transactions.burrow")), !cleared);
        for (const QString &key : others) {
            QCOMPARE(m_prefs->containsKey(key), !cleared);
        }
        // The markers are always there afterwards, the version the running one.
        if (cleared) {
            // Two keys are exactly the two markers, so nothing else survived, including keys that
            // the list above does not name.
            QCOMPARE(m_prefs->keys().size(), 2);
        }
        // After a clearing the marker is true; otherwise it keeps the stored value. In the "first
        // start" row the optional is empty, but cleared is true there and the || never reads it.
        QCOMPARE(m_prefs->getBool(AppBootstrap::firstLaunchKey),
                 std::optional<bool>(cleared || *firstLaunchDone));
        QCOMPARE(m_prefs->getString(AppBootstrap::versionInstalledKey),
                 std::optional<QString>(AppBootstrap::runningVersion()));
    }

    void cleanUpLeavesTheDataOfARunningInstance()
    {
        // The lock has to be held by another process, since a box opened in this one would not
        // stand for a second instance.
        QProcess holder;
        holder.start(binDir() + "/burrow-tool", {"hold", documents(), "appBox"});
        // The first output says that the box is held. Without this wait the clean-up could run
        // before the lock is taken and would find the data free.
        QVERIFY(holder.waitForReadyRead(30000)); // "holding appbox"
        m_prefs->setString("accounts", "sealed");
        run(AppBootstrap::clearCachedCredentials());
        QCOMPARE(m_prefs->getString("accounts"), std::optional<QString>("sealed"));
        // The marker is not written either: this start did not do the clean-up, so it must not
        // record it as done.
        QVERIFY(!m_prefs->containsKey(AppBootstrap::firstLaunchKey));
        // Ends the holder and waits until it is gone, so that it no longer has files open when the
        // home is deleted.
        holder.kill();
        holder.waitForFinished();
    }

    void boxStoreOpensTheAppBox()
    {
        run(AppBootstrap::initializeBurrow());
        // The box is asked for as "appBox", while its file is appbox.burrow in lower case.
        QVERIFY(burrow::Burrow().isBoxOpen("appBox"));
        QVERIFY(burrow::Burrow().isAdapterRegistered(1));
        QVERIFY(QFile::exists(QDir(documents()).filePath("appbox.burrow")));
        // A second start in the same process is no error.
        run(AppBootstrap::initializeBurrow());
    }

    void dailyReminders_data()
    {
        QTest::addColumn<QVariantMap>("switches"); // account id -> value
        QTest::addColumn<int>("scheduled");
        QTest::addColumn<int>("cancelled");
        // One switch that is on is enough, whatever the others say.
        QTest::newRow("one off, one on") << QVariantMap{{"a", false}, {"b", true}} << 1 << 0;
        // Scheduling is done once for the app and not once per account, so two switches still give
        // a count of 1.
        QTest::newRow("two on") << QVariantMap{{"a", true}, {"b", true}} << 1 << 0;
        QTest::newRow("all off") << QVariantMap{{"a", false}} << 0 << 1;
        QTest::newRow("no switch") << QVariantMap{} << 0 << 1;
        // A switch of the wrong type counts neither as on nor as "no switch": reminders are left
        // as they are, with both counts 0.
        QTest::newRow("not a boolean") << QVariantMap{{"a", "yes"}} << 0 << 0;
    }
    void dailyReminders()
    {
        QFETCH(QVariantMap, switches);
        QFETCH(int, scheduled);
        QFETCH(int, cancelled);
        run(AppBootstrap::initializeBurrow());
        auto box = burrow::Burrow().box("appBox");
        // A key without the switch prefix lies in the same box, so the step has to pick out its
        // own keys and not take every entry for a switch.
        box->put(std::string("export_location"), burrow::BoxValue(std::string("/tmp")));
        for (auto it = switches.cbegin(); it != switches.cend(); ++it) {
            const std::string key = "daily_reminders_enabled:" + it.key().toStdString();
            // Keeps the type of the value: "yes" has to reach the box as a string, because
            // converting it to a boolean would lose the case this row is for.
            if (it.value().typeId() == QMetaType::Bool) {
                box->put(key, burrow::BoxValue(it.value().toBool()));
            } else {
                box->put(key, burrow::BoxValue(it.value().toString().toStdString()));
            }
        }
        run(AppBootstrap::applyDailyRemindersStartupScheduling());
        QCOMPARE(m_reminders->scheduled, scheduled);
        QCOMPARE(m_reminders->cancelled, cancelled);
        box->deleteFromDisk();
    }

    void permission_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("requests");
        // Only this status leads to a request. For the other three the count stays 0, so the user
        // is not asked again.
        QTest::newRow("denied") << "denied" << 1;
        QTest::newRow("permanently denied") << "permanentlyDenied" << 0;
        QTest::newRow("restricted") << "restricted" << 0;
        QTest::newRow("granted") << "granted" << 0;
    }
    void permission()
    {
        QFETCH(QString, status);
        QFETCH(int, requests);
        m_permissionStatus = status;
        run(AppBootstrap::requestNotificationPermission());
        QCOMPARE(m_permissionRequests, requests);
    }

    void deferredChainGoesOnPastAFailingPermission()
    {
        m_permissionFails = true;
        // Counted before the throw below, so the test can tell that the step was reached although
        // it failed.
        int fetchSetUps = 0;
        // A changed copy of the usual set; m_permissionFails still works in it, since its lambdas
        // read the fixture's members.
        auto s = services();
        // The lambda refers to a local variable, so this set is valid only during this test; the
        // next init() installs another.
        s.backgroundFetch = [&fetchSetUps]() -> std::shared_ptr<app::BackgroundFetch> {
            ++fetchSetUps;
            throw std::runtime_error("no background fetch");
        };
        app::setBootstrapServicesForTesting(s);
        run(AppBootstrap::initializeBurrow());
        // With this switch on, the reminder step has something to schedule, and a count of 1
        // proves that the chain came that far.
        burrow::Burrow().box("appBox")->put(std::string("daily_reminders_enabled:a"),
                                            burrow::BoxValue(true));
        // Three services fail or may fail on the way, yet nothing may come out of the chain: the
        // counts below show that reminders and background fetch each had their turn once.
        run(AppBootstrap::runDeferredStartupTasks());
        QCOMPARE(m_reminders->scheduled, 1);
        QCOMPARE(fetchSetUps, 1);
        burrow::Burrow().box("appBox")->deleteFromDisk();
    }

    // A preference file that is there but cannot be read lost the markers
    // with everything else: the start keeps every box, writes the markers
    // again, and the accounts load from the boxes. (After the tests above:
    // the clean-up roots the box store in this test's home.)
    void damagedPreferenceFileIsNoFirstLaunch_data()
    {
        QTest::addColumn<QString>("damage");
        // The three kinds differ in what is left: almost all of the text, nothing, or bytes that
        // were never such a file.
        QTest::newRow("last three bytes cut off") << "truncated";
        QTest::newRow("empty") << "empty";
        QTest::newRow("garbage") << "garbage";
    }
    void damagedPreferenceFileIsNoFirstLaunch()
    {
        QFETCH(QString, damage);
        const QString prefsPath = m_home->filePath("support/prefs.json");
        // One key storage for both stores of the test, as a device keeps its keys when only the
        // preference file is damaged.
        std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
        const auto makeStore = [&] { return storeOnTheHome(keys); };
        // A ledger as a running app leaves it.
        run(AppBootstrap::clearCachedCredentials());
        run(AppBootstrap::initializeBurrow());
        {
            // The inner scope ends the store before the boxes are closed. waitForSaves() comes
            // first, or the account might not have reached the files yet.
            auto store = makeStore();
            run(store->whenStarted());
            ledger::waitForTask(store->createAccount("Main", "EUR"));
            run(store->waitForSaves());
        }
        // Closes the boxes as the end of the process would, so that the second half opens them
        // again from disk.
        burrow::Burrow().close();
        // Makes sure that the marker was there before the damage; otherwise its absence later on
        // would prove nothing.
        QVERIFY(m_prefs->getBool(AppBootstrap::firstLaunchKey).value_or(false));

        QFile file(prefsPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The content is read before the file is cut to 0 bytes, as the truncated case writes most
        // of it back.
        const QByteArray whole = file.readAll();
        QVERIFY(file.resize(0));
        // The "empty" row needs no branch: the file has been cut to nothing and nothing is written
        // to it.
        if (damage == "truncated") {
            // Dropping the last three bytes leaves the beginning intact but takes away the end of
            // the JSON object, so the text no longer parses.
            file.write(whole.chopped(3));
        } else if (damage == "garbage") {
            file.write("\x01\xfe not a preference file");
        }
        file.close();
        // The object opened in init() still has the old values in memory; only a new one meets the
        // damaged file.
        m_prefs = platform::PreferenceStore::openFile(prefsPath);
        // The marker is missing just as on a real first start, so the clean-up has to tell the two
        // apart by something other than the marker.
        QVERIFY(!m_prefs->containsKey(AppBootstrap::firstLaunchKey));

        run(AppBootstrap::clearCachedCredentials());
        for (const char *box : {"appbox.burrow", "transactions.burrow"}) {
            // Passing the name as the message makes a failure say which of the two boxes was lost.
            QVERIFY2(QFile::exists(QDir(documents()).filePath(box)), box);
        }
        QCOMPARE(m_prefs->getBool(AppBootstrap::firstLaunchKey), std::optional<bool>(true));
        // Nor is the next start, on the file written since, a first launch.
        m_prefs = platform::PreferenceStore::openFile(prefsPath);
        QCOMPARE(m_prefs->getBool(AppBootstrap::firstLaunchKey), std::optional<bool>(true));

        run(AppBootstrap::initializeBurrow());
        auto store = makeStore();
        run(store->whenStarted());
        // Checked apart from the number of accounts, so that a list which could not be read is not
        // mistaken for one that is short.
        QCOMPARE(store->loadStatus(), ledger::AccountsStore::LoadStatus::Loaded);
        QCOMPARE(store->accounts().size(), 1);
        QCOMPARE(store->accounts().first().name(), QString("Main"));
        // The store works on the box, so it goes before the box is deleted.
        store.reset();
        burrow::Burrow().box("appBox")->deleteFromDisk();
    }

    // The preference file replaced while the app runs (a rename, as every
    // writer replaces it), then one edit: the edit's write keeps the
    // markers, so the next start clears nothing and every account loads.
    void preferenceFileReplacedWhileRunningIsNoFirstLaunch_data()
    {
        QTest::addColumn<QByteArray>("replacement");
        // Valid JSON without a single key: nothing in the file itself hints that something was
        // lost.
        QTest::newRow("{}") << QByteArray("{}");
        QTest::newRow("0 bytes") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\xfe not a preference file");
        // Ends in the middle of the first marker's entry, so the marker's name is in the file but
        // no value can be read.
        QTest::newRow("cut short") << QByteArray("{\"auth_first_launch_completed\":{\"ty");
    }
    void preferenceFileReplacedWhileRunningIsNoFirstLaunch()
    {
        QFETCH(QByteArray, replacement);
        const QString prefsPath = m_home->filePath("support/prefs.json");
        std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
        const auto makeStore = [&] { return storeOnTheHome(keys); };
        run(AppBootstrap::clearCachedCredentials());
        run(AppBootstrap::initializeBurrow());
        // This store stays alive while the file is replaced below, unlike in the test before,
        // where the damage happens between two runs.
        auto store = makeStore();
        run(store->whenStarted());
        ledger::waitForTask(store->createAccount("Main", "EUR"));
        run(store->waitForSaves());

        QFile file(m_home->filePath("support/replacement"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Compares the size written, so that a short write cannot pass for the intended
        // replacement; close() then puts the bytes on disk before the rename.
        QCOMPARE(file.write(replacement), replacement.size());
        file.close();
        // QFile::rename() does not overwrite an existing file, so the old one has to be removed
        // first.
        QVERIFY(QFile::remove(prefsPath));
        QVERIFY(QFile::rename(file.fileName(), prefsPath));
        // The one edit: its save goes through the store that was opened before the replacement and
        // still knows the markers.
        ledger::waitForTask(store->createAccount("Second", "USD"));
        run(store->waitForSaves());
        // Order matters: first the store that uses the boxes, then the boxes themselves.
        store.reset();
        burrow::Burrow().close();

        // The next start, as a new process would make it.
        m_prefs = platform::PreferenceStore::openFile(prefsPath);
        QCOMPARE(m_prefs->getBool(AppBootstrap::firstLaunchKey), std::optional<bool>(true));
        // Both markers have to be back, as the replacement file held neither in a readable form.
        QCOMPARE(m_prefs->getString(AppBootstrap::versionInstalledKey),
                 std::optional<QString>(AppBootstrap::runningVersion()));
        run(AppBootstrap::clearCachedCredentials());
        for (const char *box : {"appbox.burrow", "transactions.burrow"}) {
            QVERIFY2(QFile::exists(QDir(documents()).filePath(box)), box);
        }
        run(AppBootstrap::initializeBurrow());
        store = makeStore();
        run(store->whenStarted());
        QCOMPARE(store->loadStatus(), ledger::AccountsStore::LoadStatus::Loaded);
        // Collected and sorted, because the test is about both accounts being there and not about
        // their order.
        QStringList names;
        for (const auto &account : store->accounts()) {
            names << account.name();
        }
        names.sort();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(names, (QStringList{"Main", "Second"}));
        store.reset();
        burrow::Burrow().box("appBox")->deleteFromDisk();
    }

    // A damaged preference file met first by ledger-tool (even a command
    // that only reads) is set aside there; the app's next start is no first
    // launch, whether the tool could write the markers again or only the
    // set-aside copy tells.
    void preferenceFileSetAsideByTheToolIsNoFirstLaunch_data()
    {
        QTest::addColumn<bool>("markersLostToo");
        QTest::newRow("the tool wrote the markers") << false;
        QTest::newRow("only the set-aside copy is left") << true;
    }
    void preferenceFileSetAsideByTheToolIsNoFirstLaunch()
    {
        QFETCH(bool, markersLostToo);
        const QString support = m_home->filePath("support");
        // The file has the name that the tool uses in its data folder, not the prefs.json of the
        // other tests; m_prefs is pointed at it so that both programs share one file.
        const QString prefsPath = support + "/preferences.json";
        m_prefs = platform::PreferenceStore::openFile(prefsPath);
        std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
        const auto makeStore = [&] { return storeOnTheHome(keys); };
        run(AppBootstrap::clearCachedCredentials());
        run(AppBootstrap::initializeBurrow());
        {
            auto store = makeStore();
            run(store->whenStarted());
            ledger::waitForTask(store->createAccount("Main", "EUR"));
            run(store->waitForSaves());
        }
        // The tool is another process, so this one gives up the boxes before starting it.
        burrow::Burrow().close();

        {
            // The scope closes the file, which writes out the bytes, before the tool gets to read
            // it.
            QFile file(prefsPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("\x01\xfe not a preference file");
        }
        QProcess tool;
        auto env = appEnvironment(*m_home, documents());
        // Sends the tool to the damaged file's folder instead of the one it would find by itself.
        env.insert("LEDGERWICK_DATA_DIR", support);
        tool.setProcessEnvironment(env);
        // Only lists, so the file is set aside by the opening and not by an edit.
        tool.start(binDir() + "/ledger-tool", {"store", "list"});
        QVERIFY2(tool.waitForFinished(30000), "ledger-tool did not end within 30 s");
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        // Exactly one copy: the damaged file was kept, and a single run did not set aside a second
        // one.
        QCOMPARE(QDir(support).entryList({"preferences.json.damaged-*"}).size(), 1);
        // Opened anew from disk, because m_prefs dates from before the tool ran and could not show
        // what the tool wrote.
        QCOMPARE(
            platform::PreferenceStore::openFile(prefsPath)->getBool(AppBootstrap::firstLaunchKey),
            std::optional<bool>(true));
        // Takes away the markers that the tool has just written. The set-aside copy beside them is
        // then the only sign that this home has been used before.
        if (markersLostToo) {
            QVERIFY(QFile::remove(prefsPath));
        }

        m_prefs = platform::PreferenceStore::openFile(prefsPath);
        run(AppBootstrap::clearCachedCredentials());
        for (const char *box : {"appbox.burrow", "transactions.burrow"}) {
            QVERIFY2(QFile::exists(QDir(documents()).filePath(box)), box);
        }
        QCOMPARE(m_prefs->getBool(AppBootstrap::firstLaunchKey), std::optional<bool>(true));
        run(AppBootstrap::initializeBurrow());
        auto store = makeStore();
        run(store->whenStarted());
        QCOMPARE(store->loadStatus(), ledger::AccountsStore::LoadStatus::Loaded);
        QCOMPARE(store->accounts().size(), 1);
        // The name shows that the account is the one created at the start and not one made by a
        // fresh set-up.
        QCOMPARE(store->accounts().first().name(), QString("Main"));
        store.reset();
        burrow::Burrow().box("appBox")->deleteFromDisk();
    }

    // The engine's part: one app per process, so the held-lock start comes
    // first and the normal start after it.
    void startWithTheDataHeldByARunningInstance()
    {
        QProcess holder;
        holder.start(binDir() + "/burrow-tool", {"hold", documents(), "appBox"});
        QVERIFY(holder.waitForReadyRead(30000));
        // Taken while the holder is already running, so any difference found at the end comes from
        // the start under test. It is empty if the file cannot be opened.
        const QByteArray before = [&] {
            QFile f(QDir(documents()).filePath("appbox.burrow"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        auto &binding = vellum::AppBinding::ensureInitialized();
        // Holds back the first frame as the real start does, so the check below proves that the
        // failure path releases it again; otherwise the window would stay blank.
        binding.deferFirstFrame();
        run(app::runApp(binding));
        // Lets pending events run, so that the window's content exists before it is searched.
        testsupport::spin();
        QVERIFY(binding.firstFrameAllowed()); // the window shows the message
        QQuickItem *content = binding.window()->contentItem();
        QQuickItem *message = testsupport::findItem(content, "startupFailureMessage");
        QVERIFY(message);
        QVERIFY(message->property("text").toString().contains("already running"));
        QVERIFY(!app::navigatorKey().currentState()); // no app view

        QQuickItem *close = testsupport::findItem(content, "startupFailureClose");
        QVERIFY(close);
        // Fetches the object that the message's QML sees under this name. The cast gives null if
        // the property is missing or of another type, which the next check catches.
        auto *failure = qobject_cast<app::StartupFailure *>(binding.qmlEngine()
                                                                ->rootContext()
                                                                ->contextProperty("startupFailure")
                                                                .value<QObject *>());
        QVERIFY(failure);
        // The code is only read here, since quitting would end the test program; program() checks
        // it on a real process.
        QCOMPARE(failure->exitCode(), app::kExitAlreadyRunning);

        QFile f(QDir(documents()).filePath("appbox.burrow"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compares every byte, as a start that opened the box in spite of the lock could have
        // changed it without changing its size.
        QCOMPARE(f.readAll(), before); // untouched
        holder.kill();
        holder.waitForFinished();
    }

    // The program itself: a second instance shows the message and ends
    // non-zero; a first start on a fresh home runs the whole sequence and
    // shows the root view (this build has no Firebase options, so the
    // Firebase step fails on the way and must not stop it).
    void program_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("fresh home") << false << 0;
        // The value is converted to int because the column has that type.
        QTest::newRow("already running") << true << int(app::kExitAlreadyRunning);
    }
    void program()
    {
        QFETCH(bool, held);
        QFETCH(int, exitCode);
        // The program gets a home of its own, so nothing that init() prepared in this process
        // plays a part.
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString docs = home.filePath("Documents");
        QProcess holder;
        // The box has to be held before the program starts, and the tool's first output says that
        // it is.
        if (held) {
            holder.start(binDir() + "/burrow-tool", {"hold", docs, "appBox"});
            QVERIFY(holder.waitForReadyRead(30000));
        }
        QProcess p;
        auto env = appEnvironment(home, docs);
        // Makes the program end by itself once something is shown; without it a successful start
        // would run until the wait below gives up.
        env.insert("LEDGERWICK_CLOSE_AFTER_FIRST_FRAME_FOR_TESTING", "1");
        p.setProcessEnvironment(env);
        p.start(binDir() + "/Ledgerwick", {});
        QVERIFY2(p.waitForFinished(30000), "the program did not end within 30 s");
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, p.readAllStandardError().constData());
        if (held) {
            holder.kill();
            holder.waitForFinished();
        } else {
            // The box file proves that the start came as far as opening the store and did not
            // merely show a window.
            QVERIFY(QFile::exists(QDir(docs).filePath("appbox.burrow")));
        }
    }

    // A logout, a kill or Ctrl+C while a save waits for its turn: the save is
    // written, the boxes are closed (no lock file stays) and the program
    // ends with 0; when the save cannot be written, with 1 and the reason.
    void programWritesItsPendingSaveOnSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM, the save fails") << int(SIGTERM) << true;
    }
    void programWritesItsPendingSaveOnSignal()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, saveFails);
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString docs = home.filePath("Documents");
        // Has to match XDG_DATA_HOME in appEnvironment() plus the app's company and product
        // folders, or the program would not find the file prepared here.
        const QString support = home.filePath(".local/share/") +
                                platform::AppFolders::companyName() + "/" +
                                platform::AppFolders::productName();
        {
            // A ledger in its plain form with a recurring entry that is due:
            // the start-up's recurring pass adds entries and asks for a save.
            auto prefs = platform::PreferenceStore::openFile(support + "/preferences.json");
            // With both markers in place the program does not take this home for a first launch,
            // which would clear the accounts written below.
            prefs->setBool("auth_first_launch_completed", true);
            prefs->setString("app_version_installed", AppBootstrap::runningVersion());
            // Written with single quotes for reading and turned into JSON by the replace, which
            // works as no value contains an apostrophe. The entry repeats after 30 days, counted
            // from the start of January, which makes it due.
            prefs->setString(
                "accounts",
                QStringLiteral("[{'id':'a1','name':'Main','currency':'EUR','state':{"
                               "'transactions':[{'id':'t1','category':'spend','amount':5,"
                               "'title':'Rent','tag':'','createdAt':'2026-01-01T00:00:00.000',"
                               "'updatedAt':'2026-01-01T00:00:00.000','recurring':true,"
                               "'recurrenceDays':30}]}}]")
                    .replace(u'\'', u'"'));
        }
        QProcess p;
        auto env = appEnvironment(home, docs);
        // The "save requested" and "save written" lines that this test waits for are debug output
        // of this category.
        env.insert("QT_LOGGING_RULES", "ledgerwick.store.debug=true");
        // 600000 ms are ten minutes, far longer than the waits of 30 s and 20 s here, so a save
        // that gets written was written because of the signal.
        env.insert("LEDGERWICK_SAVE_DELAY_MS_FOR_TESTING", "600000");
        // No keyring: the device key goes to the fallback file.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        p.setProcessEnvironment(env);
        p.start(binDir() + "/Ledgerwick", {});
        // Gathers all the error output, since a line may arrive in two pieces and would be missed
        // if each piece were searched alone.
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        // Stops on the awaited line, after 30 s, or when the program has ended, so a crash at the
        // start does not cost the whole wait.
        while (!err.contains("save requested") && waited.elapsed() < 30000 &&
               p.state() != QProcess::NotRunning) {
            // Waits on standard output, while the text comes on standard error; the limit of one
            // second makes sure that it is looked at regularly.
            p.waitForReadyRead(1000);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains("save requested"),
                 ("the program asked for no save:\n" + err).constData());
        // The save must still be pending when the signal is sent, or the test would show nothing
        // about the signal.
        QVERIFY(!err.contains("save written"));
        if (saveFails) {
            // The preference file's folder gives way to a plain file: no
            // write of the preference file can succeed.
            QVERIFY(QDir().rename(support, support + ".moved"));
            // Opening for writing creates the file, which then occupies the name where the folder
            // is needed.
            QFile blocker(support);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        ::kill(pid_t(p.processId()), signalNumber);
        QVERIFY2(p.waitForFinished(20000), "the program did not end after the signal");
        err += p.readAllStandardError();
        // A signal left to its default action would end the process as a crash, so a normal exit
        // shows that the program handled it.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        if (saveFails) {
            QVERIFY2(p.exitCode() == 1, err.constData());
            QVERIFY2(err.contains("Ledgerwick: could not save your changes: "), err.constData());
            QVERIFY2(!err.contains("save written"), err.constData());
            // The boxes have to be closed even when the save fails, so the lock files are checked
            // on this path as well.
            const QStringList locks = QDir(docs).entryList({"*.lock"}, QDir::Files);
            QVERIFY2(locks.isEmpty(), qPrintable(locks.join(", ")));
            return;
        }
        QVERIFY2(p.exitCode() == 0, err.constData());
        QVERIFY2(err.contains("save written"), err.constData());

        auto prefs = platform::PreferenceStore::openFile(support + "/preferences.json");
        // The prepared list is plain and begins with a bracket, while the program writes an object
        // with an "iv" field. The beginning alone therefore tells whether the value was replaced;
        // a missing key gives an empty string and fails too.
        const QString sealed = prefs->getString("accounts").value_or(QString());
        QVERIFY2(sealed.startsWith(QStringLiteral("{\"iv\":\"")),
                 "the pending save was not written");
        const QStringList locks = QDir(docs).entryList({"*.lock"}, QDir::Files);
        QVERIFY2(locks.isEmpty(), qPrintable(locks.join(", ")));
        QVERIFY(QFile::exists(QDir(docs).filePath("appbox.burrow")));
    }

    // A signal while the start-up still works on its workers (as "appBox"
    // opens, or while the store reads the stored list): the program waits
    // for that work, closes the boxes (no lock file stays) and ends with 0;
    // what was stored stays as it was.
    void programEndsCleanlyOnSignalDuringStartUp_data()
    {
        // The name of the place where the program is to pause. It goes into the environment and is
        // expected back in the two messages on standard error.
        QTest::addColumn<QString>("point");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM as appBox opens") << "open" << int(SIGTERM);
        QTest::newRow("SIGINT in the load") << "load" << int(SIGINT);
        QTest::newRow("SIGHUP in the load") << "load" << int(SIGHUP);
    }
    void programEndsCleanlyOnSignalDuringStartUp()
    {
        QFETCH(QString, point);
        QFETCH(int, signalNumber);
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString docs = home.filePath("Documents");
        const QString support = home.filePath(".local/share/") +
                                platform::AppFolders::companyName() + "/" +
                                platform::AppFolders::productName();
        // Not recurring, unlike the entry in the test before: the start-up has no entries to add,
        // so the list can be compared unchanged at the end.
        const QString stored =
            QStringLiteral("[{'id':'a1','name':'Main','currency':'EUR','state':{"
                           "'transactions':[{'id':'t1','category':'spend','amount':5,"
                           "'title':'Rent','tag':'','createdAt':'2026-01-01T00:00:00.000',"
                           "'updatedAt':'2026-01-01T00:00:00.000'}]}}]")
                .replace(u'\'', u'"');
        {
            // The scope lets go of the preference file before the program opens it.
            auto prefs = platform::PreferenceStore::openFile(support + "/preferences.json");
            prefs->setBool("auth_first_launch_completed", true);
            prefs->setString("app_version_installed", AppBootstrap::runningVersion());
            prefs->setString("accounts", stored);
        }
        QProcess p;
        auto env = appEnvironment(home, docs);
        // Stops the start-up at the chosen point, so that the signal meets it there and not by
        // luck of timing.
        env.insert("LEDGERWICK_HOLD_FOR_TESTING", point);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        p.setProcessEnvironment(env);
        p.start(binDir() + "/Ledgerwick", {});
        const QByteArray held = "Ledgerwick: held at " + point.toUtf8();
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        // The same wait as in the save test: until the line is seen, for 30 s at most, or until
        // the program ends.
        while (!err.contains(held) && waited.elapsed() < 30000 &&
               p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(1000);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains(held), ("the start-up never reached the hold:\n" + err).constData());
        ::kill(pid_t(p.processId()), signalNumber);
        QVERIFY2(p.waitForFinished(20000), "the program did not end after the signal");
        err += p.readAllStandardError();
        // Rules out the signal's default action, which would have ended the process with the
        // worker still held.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, err.constData());
        // The held worker went on before the program ended (it was not cut
        // off by the end of the process).
        QVERIFY2(err.contains("Ledgerwick: going on from " + point.toUtf8()), err.constData());

        // A lock file that stays behind would mean that the program left while a box was still
        // open.
        const QStringList locks = QDir(docs).entryList({"*.lock"}, QDir::Files);
        QVERIFY2(locks.isEmpty(), qPrintable(locks.join(", ")));
        auto prefs = platform::PreferenceStore::openFile(support + "/preferences.json");
        // Equal to the last character: the list is still in its plain form, so the interrupted
        // start neither sealed nor shortened it.
        QCOMPARE(prefs->getString("accounts"), std::optional<QString>(stored));
    }
};

// Supplies main() with an application object. The moc file is included because the class with
// Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestAppBootstrap)
#include "tst_app_bootstrap.moc"
