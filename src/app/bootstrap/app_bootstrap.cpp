#include "app_bootstrap.h"

#include "app_bootstrap_testing.h"
#include "app_build_settings.h"
#include "background_fetch.h"
#include "burrow/burrow.h"
#include "burrow/file_error.h"
#include "burrow_vellum/burrow_x.h"
#include "kit/services/ads_service.h"
#include "kit/services/firebase_app.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "ledger/reminders/daily_reminder_flags.h"
#include "ledger/reminders/notification_service.h"
#include "ledger/reminders/reminder_scheduler.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/holds_for_testing.h"
#include "ledger/store/recurrence_worker.h"
#include "ledger/util/app_version.h"
#include "ledger/util/system_timezone.h"
#include "platform/preference_store.h"
#include "plugins/permissions.h"
#include "plugins/protected_storage.h"
#include "vellum/app.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

namespace app {

namespace {

bool g_deferredFinished = false;

vellum::Messenger *messenger()
{
    auto *binding = vellum::AppBinding::instance();
    return binding ? &binding->messenger() : nullptr;
}

vellum::Messenger &requireMessenger()
{
    if (auto *m = messenger()) {
        return *m;
    }
    throw vellum::PlatformException(QString::fromLatin1(vellum::kUnimplemented),
                                    QStringLiteral("No engine"));
}

std::optional<BootstrapServices> &servicesSlot()
{
    static std::optional<BootstrapServices> services;
    return services;
}

// The local zone for reminders: the host's answer when the zone database
// knows it, else the zone the platform reports.
QCoro::Task<void> initializeZoneAndNotifications()
{
    auto service = ledger::NotificationService::instance();
    if (!service) {
        co_return;
    }
    QTimeZone zone;
    try {
        const std::optional<QString> name =
            co_await ledger::SystemTimezone::getTimeZone(messenger());
        if (name && !name->isEmpty()) {
            zone = QTimeZone(name->toUtf8());
        }
    } catch (...) {
    }
    if (!zone.isValid()) {
        zone = QTimeZone::systemTimeZone();
    }
    if (zone.isValid()) {
        service->setLocalZone(zone);
    }
    try {
        co_await service->init();
    } catch (...) {
    }
}

} // namespace

QString AppBootstrap::runningVersion()
{
    return runningAppVersion();
}

BootstrapServices BootstrapServices::forApp()
{
    BootstrapServices s;
    s.preferences = [] { return platform::PreferenceStore::instance(); };
    // The folder of the app's own preference store: present on every start
    // after the first for as long as the local data is.
    s.dataFolderExists = [] {
        return QFileInfo(platform::PreferenceStore::defaultFilePath()).absoluteDir().exists();
    };
    s.burrow = []() -> burrow::BurrowInterface & { return burrow::Burrow(); };
    s.rootBurrow = [](burrow::BurrowInterface &store) { burrow::BurrowX::initVellum(store); };
    s.initializeFirebaseApp = []() -> QCoro::Task<void> {
        co_await FirebaseApp::core()->initializeApp(plugins::FirebaseOptions::fromBuild());
    };
    s.initializeNotifications = [] { return initializeZoneAndNotifications(); };
    s.initializeAds = []() -> QCoro::Task<void> { co_await AdsService::instance().init(); };
    s.notificationPermissionStatus = []() -> QCoro::Task<QString> {
        auto permissions = plugins::Permissions::overChannel(requireMessenger());
        const plugins::PermissionStatus status =
            co_await permissions->status(plugins::Permission::Notification);
        co_return plugins::permissionStatusName(status);
    };
    s.requestNotificationPermission = []() -> QCoro::Task<void> {
        auto permissions = plugins::Permissions::overChannel(requireMessenger());
        co_await permissions->request(plugins::Permission::Notification);
    };
    s.reminders = []() -> std::shared_ptr<ledger::ReminderScheduler> {
        return ledger::NotificationService::instance();
    };
    s.backgroundFetch = []() -> std::shared_ptr<BackgroundFetch> {
        return BackgroundFetch::overChannel(requireMessenger());
    };
    s.recurrenceWork = []() -> QCoro::Task<bool> {
        ledger::RecurrenceWorkServices work;
        if (auto *m = messenger()) {
            work.protectedStorage = plugins::ProtectedStorage::overChannel(*m);
        }
        work.preferences =
            ledger::LedgerPreferences::fromPlatform(platform::PreferenceStore::instance());
        work.boxes = ledger::LedgerBoxes::overBurrow(burrow::Burrow());
        co_return co_await ledger::performRecurrenceWork(std::move(work));
    };
    return s;
}

BootstrapServices &AppBootstrap::services()
{
    auto &slot = servicesSlot();
    if (!slot) {
        slot = BootstrapServices::forApp();
    }
    return *slot;
}

void setBootstrapServicesForTesting(BootstrapServices services)
{
    servicesSlot() = std::move(services);
}

QCoro::Task<void> AppBootstrap::clearCachedCredentials()
{
    clearCachedCredentialsNow();
    co_return;
}

void AppBootstrap::clearCachedCredentialsNow()
{
    try {
        const BootstrapServices &s = services();
        const auto prefs = s.preferences();
        // From now on a replacement of the file (a copy, `{}`) does not take
        // the markers away from this process's writes.
        prefs->keepThroughReplacement(ledger::storedKeys::firstLaunchMarkers());
        const bool firstLaunchDone = prefs->getBool(firstLaunchKey).value_or(false);
        const std::optional<QString> version = prefs->getString(versionInstalledKey);
        bool folderExists = false;
        try {
            folderExists = s.dataFolderExists();
        } catch (...) {
            folderExists = false;
        }
        // A preference file that is there but cannot be read lost the
        // markers with everything else: that is no first launch, and the
        // boxes hold the accounts. So is one that was set aside earlier (by
        // a tool, say, or a start that ended before it wrote the markers).
        const bool unreadableFile = prefs->foundUnreadableFile() || prefs->hasSetAsideFiles();
        if ((firstLaunchDone && folderExists) || unreadableFile) {
            if (unreadableFile && !firstLaunchDone) {
                // Written again, so the next start does not take the new file
                // for a first launch either.
                prefs->setBool(firstLaunchKey, true);
            }
            // An upgrade keeps the local data; only the marker follows.
            if (version != runningVersion()) {
                prefs->setString(versionInstalledKey, runningVersion());
            }
            return;
        }

        burrow::BurrowInterface &store = s.burrow();
        s.rootBurrow(store);
        try {
            store.deleteBoxFromDisk(appBox.toStdString());
            store.deleteBoxFromDisk(transactionsBox.toStdString());
        } catch (const burrow::FileError &e) {
            // Another running instance holds the boxes: its data is live, so
            // nothing else is cleared either.
            if (e.isLockHeld()) {
                return;
            }
        } catch (...) {
        }

        const QStringList keys = prefs->keys();
        for (const QString &key : keys) {
            if (key != firstLaunchKey && key != versionInstalledKey) {
                prefs->remove(key);
            }
        }
        prefs->setBool(firstLaunchKey, true);
        prefs->setString(versionInstalledKey, runningVersion());
    } catch (...) {
        // The clean-up never stops the start; the markers stay unwritten.
    }
}

QCoro::Task<void> AppBootstrap::initializeFirebase()
{
    try {
        co_await services().initializeFirebaseApp();
    } catch (...) {
        // No Firebase app: the store runs without cloud features.
    }
}

QCoro::Task<void> AppBootstrap::initializeBurrow()
{
    openBoxesNow();
    co_return;
}

void AppBootstrap::openBoxesNow()
{
    const BootstrapServices &s = services();
    burrow::BurrowInterface &store = s.burrow();
    const int typeId = ledger::TransactionEntryAdapter::entryTypeId;
    if (!store.isAdapterRegistered(typeId)) {
        s.rootBurrow(store);
    }
    if (!store.isAdapterRegistered(typeId)) {
        try {
            store.registerAdapter(ledger::TransactionEntryAdapter());
        } catch (...) {
        }
    }
    // Synced on every write, as the ledger's other copies are: the load may
    // take this copy, so an append a power cut could drop would roll the
    // ledger back. The load reads the account list right after the open has
    // read it: the open keeps it for the load rather than reading it twice.
    store.openBox(appBox.toStdString(), {.syncEachBatch = true, .keepLongTextsUntilRead = true});
}

QFuture<std::exception_ptr> AppBootstrap::openLocalDataInBackground(std::function<void()> whenOpen)
{
    // Both steps read whole files (the preference file and "appBox" hold the
    // sealed account list): workers do them while the first screen is built.
    // "appBox" opens beside the clean-up's read of the preference file; a
    // clean-up that deletes the boxes closes it first, and it is opened again
    // after the clean-up, which then reports any failure.
    return QtConcurrent::run([whenOpen = std::move(whenOpen)]() -> std::exception_ptr {
        QFuture<void> early = QtConcurrent::run([] {
            try {
                openBoxesNow();
            } catch (...) {
            }
        });
        clearCachedCredentialsNow();
        early.waitForFinished();
        try {
            openBoxesNow();
        } catch (...) {
            return std::current_exception();
        }
        if (whenOpen) {
            whenOpen();
        }
        return {};
    });
}

void AppBootstrap::closeLocalDataForExit()
{
    // The program must not end under that work: a box it opens after the
    // close keeps its lock file, and a decryption that goes on while the
    // process tears its libraries down can crash it. The shutdown tests'
    // hold on a worker (if any) ends only here, so a test sees the program
    // end only when this wait lets it.
    ledger::releaseHoldsForTesting();
    QThreadPool::globalInstance()->waitForDone();
    try {
        services().burrow().close();
    } catch (...) {
        // Ending anyway: the lock goes with the process, only its file stays.
    }
}

QCoro::Task<void> AppBootstrap::initializeTimezoneAndNotifications()
{
    try {
        if (auto init = services().initializeNotifications) {
            co_await init();
        }
    } catch (...) {
    }
}

QCoro::Task<void> AppBootstrap::initializeAds()
{
    try {
        if (auto init = services().initializeAds) {
            co_await init();
        }
    } catch (...) {
    }
}

QCoro::Task<void> AppBootstrap::requestNotificationPermission()
{
    const BootstrapServices &s = services();
    const QString status = co_await s.notificationPermissionStatus();
    if (status == QLatin1String("denied")) {
        co_await s.requestNotificationPermission();
    }
}

QCoro::Task<void> AppBootstrap::applyDailyRemindersStartupScheduling()
{
    try {
        const BootstrapServices &s = services();
        const auto reminders = s.reminders();
        if (!reminders) {
            co_return;
        }
        QSet<QString> accounts;
        if (s.accountsStore) {
            // After the store's load, and only for the accounts it holds: a
            // switch left behind by a deleted account must not keep the
            // reminders on. Nothing after a failed load.
            QPointer<ledger::AccountsStore> store = s.accountsStore();
            if (!store) {
                co_return;
            }
            QCoro::Task<void> started = store->whenStarted();
            co_await std::move(started);
            if (!store || store->loadStatus() != ledger::AccountsStore::LoadStatus::Loaded) {
                co_return;
            }
            for (const ledger::Account &account : store->accounts()) {
                accounts.insert(account.id());
            }
        }
        const auto boxes = ledger::LedgerBoxes::overBurrow(s.burrow());
        if (!s.accountsStore) {
            for (const QString &key : boxes->keys(appBox)) {
                if (key.startsWith(dailyRemindersPrefix)) {
                    accounts.insert(key.mid(dailyRemindersPrefix.size()));
                }
            }
        }
        // A value that is not a boolean fails the whole step.
        const bool wanted = ledger::DailyReminderFlags::anyOn(
            *boxes, accounts, ledger::DailyReminderFlags::Reading::Strict);
        QCoro::Task<void> call =
            wanted ? reminders->scheduleDailyReminders() : reminders->cancelDailyReminders();
        co_await std::move(call);
    } catch (...) {
    }
}

QCoro::Task<void> AppBootstrap::initializeBackgroundFetch()
{
    try {
        const auto fetch = services().backgroundFetch();
        if (!fetch) {
            co_return;
        }
        std::weak_ptr<BackgroundFetch> weak = fetch;
        auto onFetch = [weak](QString taskId) -> QCoro::Task<void> {
            try {
                co_await services().recurrenceWork();
            } catch (...) {
            }
            if (auto f = weak.lock()) {
                co_await f->finish(taskId);
            }
        };
        auto onTimeout = [weak](QString taskId) -> QCoro::Task<void> {
            if (auto f = weak.lock()) {
                co_await f->finish(taskId);
            }
        };
        // Started, not awaited: where no service answers, the failures are
        // not observed at all.
        auto quietly = [fetch](QCoro::Task<void> call) -> QCoro::Task<void> {
            try {
                co_await std::move(call);
            } catch (...) {
            }
        };
        quietly(fetch->configure(BackgroundFetch::Config(), onFetch, onTimeout));
        quietly(fetch->registerHeadlessTask(
            [](QString taskId) { return backgroundFetchHeadlessTask(std::move(taskId)); }));
    } catch (...) {
    }
    co_return;
}

QCoro::Task<void> AppBootstrap::runDeferredStartupTasks()
{
    co_await initializeTimezoneAndNotifications();
    co_await initializeAds();
    try {
        co_await requestNotificationPermission();
    } catch (...) {
    }
    co_await applyDailyRemindersStartupScheduling();
    co_await initializeBackgroundFetch();
    g_deferredFinished = true;
}

bool AppBootstrap::deferredStartupTasksFinished()
{
    return g_deferredFinished;
}

QCoro::Task<void> backgroundFetchHeadlessTask(QString taskId)
{
    try {
        co_await AppBootstrap::services().recurrenceWork();
    } catch (...) {
    }
    try {
        if (auto fetch = AppBootstrap::services().backgroundFetch()) {
            // Not awaited.
            [](std::shared_ptr<BackgroundFetch> f, QString id) -> QCoro::Task<void> {
                try {
                    co_await f->finish(id);
                } catch (...) {
                }
            }(fetch, taskId);
        }
    } catch (...) {
    }
}

} // namespace app
