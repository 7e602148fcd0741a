// reminders: the pending notifications, optionally scheduled afresh from the
// stored ledger the way the app does at start.
#include "command.h"
#include "data_folder.h"
#include "ledger/store/accounts_store.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/reminders/notification_service.h"
#include "platform/local_notifications.h"
#include "plugins/system_timezone_plugin.h"
#include "ledger/util/system_timezone.h"
#include "vellum/messenger.h"

#include <chrono>
#include <qcoro/qcorotimer.h>

namespace ledger::tool {

namespace {

QString line(const platform::PendingNotification &n)
{
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
        .arg(QString::number(n.id), n.scheduledAt.toString(Qt::ISODate),
             QString::fromUtf8(n.scheduledAt.timeZone().id()),
             n.repeatsDaily ? QStringLiteral("daily") : QStringLiteral("once"), n.title, n.body);
}

QCoro::Task<void> schedule(DataFolder data,
                           std::shared_ptr<platform::NotificationScheduler> pending)
{
    // As at start-up: the box first (its lock keeps a running app out), the
    // zone from the host's channel, then the store, whose load schedules.
    try {
        data.boxes->openBox(LedgerBoxes::appBox);
    } catch (const std::exception &e) {
        throw std::runtime_error(QStringLiteral("cannot open appBox (is the app running?): %1")
                                     .arg(QString::fromUtf8(e.what()))
                                     .toStdString());
    }
    vellum::LocalMessenger messenger;
    plugins::installSystemTimezoneHandler(messenger);

    NotificationService::Services notificationServices;
    notificationServices.notifications = pending;
    notificationServices.systemTimeZoneName = [&messenger] {
        return SystemTimezone::getTimeZone(&messenger);
    };
    auto service = std::make_shared<NotificationService>(std::move(notificationServices));
    try {
        co_await service->init();
    } catch (const std::exception &e) {
        // Scheduling works without the desktop's notification service.
        writeErr(QStringLiteral("notifications: %1\n").arg(QString::fromUtf8(e.what())));
    }

    AccountsStoreServices services;
    services.protectedStorage = data.protectedStorage;
    services.preferences = data.preferences;
    services.boxes = data.boxes;
    services.reminders = service;
    services.diagnostics = [](const QString &text) { writeErr(text + u'\n'); };
    {
        AccountsStore store(std::move(services));
        co_await store.whenStarted();
        co_await store.waitForSaves();
        // The store resumes its waiters from inside its own start-up; let that
        // unwind before the store goes away.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (store.loadStatus() != AccountsStore::LoadStatus::Loaded) {
            throw std::runtime_error("the stored ledger could not be read");
        }
    }
    data.boxes->closeBox(LedgerBoxes::transactionsBox);
    data.boxes->closeBox(LedgerBoxes::appBox);
}

QCoro::Task<int> reminders(Arguments args)
{
    const bool scheduleFirst = args.takeFlag(QStringLiteral("--schedule"));
    args.expectEnd();
    DataFolder data = openDataFolder();
    auto pending = std::make_shared<platform::NotificationScheduler>(
        data.path + QStringLiteral("/notifications.json"));
    if (scheduleFirst) {
        co_await schedule(data, pending);
    }
    for (const platform::PendingNotification &n : pending->pendingNotifications()) {
        writeOut(line(n));
    }
    co_return 0;
}

const CommandRegistration remindersCommand({
    QStringLiteral("reminders"),
    QStringLiteral("[--schedule]"),
    QStringLiteral("the pending notifications of the data folder (id, time, zone, repeat, "
                   "title, body); --schedule first starts the store on it as the app does, "
                   "which schedules them (and adds any due recurring entries)"),
    &reminders,
});

} // namespace

} // namespace ledger::tool
