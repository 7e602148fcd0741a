// Start-up: the one-time clean-up of local data, the Firebase app, the box
// store, and the deferred steps that run while the first screen is up
// (reminders, sponsored content, the notification permission, background
// fetch). Every step but the box store swallows its own failures.
#pragma once

#include "ledger/util/stored_keys.h"

#include <QFuture>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace burrow {
class BurrowInterface;
}
namespace platform {
class PreferenceStore;
}
namespace ledger {
class AccountsStore;
class ReminderScheduler;
class NotificationService;
} // namespace ledger

namespace app {

class BackgroundFetch;

// What start-up works with; the app's own by default, tests give their own.
struct BootstrapServices
{
    std::function<std::shared_ptr<platform::PreferenceStore>()> preferences;
    // Whether the folder that holds the app's own preference store exists.
    std::function<bool()> dataFolderExists;
    // The box store and where its home is set (the documents folder).
    std::function<burrow::BurrowInterface &()> burrow;
    std::function<void(burrow::BurrowInterface &)> rootBurrow;
    std::function<QCoro::Task<void>()> initializeFirebaseApp;
    // The local zone and the notification service.
    std::function<QCoro::Task<void>()> initializeNotifications;
    std::function<QCoro::Task<void>()> initializeAds;
    // The notification permission: its status ("granted", "denied",
    // "permanentlyDenied", "restricted", ...) and asking for it.
    std::function<QCoro::Task<QString>()> notificationPermissionStatus;
    std::function<QCoro::Task<void>()> requestNotificationPermission;
    std::function<std::shared_ptr<ledger::ReminderScheduler>()> reminders;
    std::function<std::shared_ptr<BackgroundFetch>()> backgroundFetch;
    // The background work the fetch runs.
    std::function<QCoro::Task<bool>()> recurrenceWork;
    // The accounts store: the start-up reminder step waits for its load and
    // counts only the switches of the accounts it holds. Null (tests of the
    // step alone): every stored switch counts.
    std::function<ledger::AccountsStore *()> accountsStore;

    static BootstrapServices forApp();
};

class AppBootstrap
{
public:
    static inline const QString &firstLaunchKey = ledger::storedKeys::firstLaunch;
    static inline const QString &versionInstalledKey = ledger::storedKeys::versionInstalled;
    static inline const QString &dailyRemindersPrefix = ledger::storedKeys::dailyRemindersPrefix;
    static inline const QString &appBox = ledger::storedKeys::appBox;
    static inline const QString &transactionsBox = ledger::storedKeys::transactionsBox;
    static QString runningVersion();

    // The app's own (BootstrapServices::forApp) unless a test set others.
    static BootstrapServices &services();

    static QCoro::Task<void> clearCachedCredentials();
    static void clearCachedCredentialsNow();
    static QCoro::Task<void> initializeFirebase();
    // Throws when the box store cannot start (no documents folder, "appBox"
    // held by another running instance or unreadable).
    static QCoro::Task<void> initializeBurrow();
    static void openBoxesNow();
    // The clean-up, then the box store's start, on a worker thread; the
    // error of the box store's start, or none. whenOpen (if any) runs on that
    // worker once "appBox" is open.
    static QFuture<std::exception_ptr>
    openLocalDataInBackground(std::function<void()> whenOpen = {});
    // At the program's end, after the store's last save: waits for the work
    // still running on workers (opening the boxes, reading and opening the
    // stored list), then closes every box, which deletes its lock file.
    static void closeLocalDataForExit();
    static QCoro::Task<void> initializeTimezoneAndNotifications();
    static QCoro::Task<void> initializeAds();
    static QCoro::Task<void> requestNotificationPermission();
    static QCoro::Task<void> applyDailyRemindersStartupScheduling();
    static QCoro::Task<void> initializeBackgroundFetch();

    // The deferred chain, each step after the one before.
    static QCoro::Task<void> runDeferredStartupTasks();
    // Whether a deferred chain of this process has run to its end.
    static bool deferredStartupTasksFinished();
};

// The task the background-fetch service runs when the app is not running.
QCoro::Task<void> backgroundFetchHeadlessTask(QString taskId);

} // namespace app
