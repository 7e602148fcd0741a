// reminders: the pending notifications, optionally scheduled afresh from the
// stored ledger the way the app does at start.
#include "command.h"
#include "features/accounts/state/accounts_store.h"
#include "features/accounts/state/ledger_boxes.h"
#include "features/notifications/notification_service.h"
#include "ledger_data.h"
#include "platform/local_notifications.h"
#include "plugins/system_timezone_plugin.h"
#include "shared/platform/system_timezone.h"
#include "vellum/messenger.h"

namespace ledger::tool {

namespace {

QString line(const platform::PendingNotification &n)
{
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
        .arg(QString::number(n.id), n.scheduledAt.toString(Qt::ISODate),
             QString::fromUtf8(n.scheduledAt.timeZone().id()),
             n.repeatsDaily ? QStringLiteral("daily") : QStringLiteral("once"), n.title, n.body);
}

QCoro::Task<void> schedule(Arguments &args,
                           std::shared_ptr<platform::NotificationScheduler> pending)
{
    LedgerData data = takeLedgerData(args);
    args.expectEnd();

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
        if (store.loadStatus() != AccountsStore::LoadStatus::Loaded) {
            throw std::runtime_error("the stored ledger could not be read");
        }
    }
    data.boxes->closeBox(LedgerBoxes::transactionsBox);
    data.boxes->closeBox(LedgerBoxes::appBox);
}

QCoro::Task<int> reminders(Arguments args)
{
    const QString file = args.takeOption(QStringLiteral("--notifications"))
                             .value_or(platform::NotificationScheduler::defaultFilePath());
    auto pending = std::make_shared<platform::NotificationScheduler>(file);
    if (args.takeFlag(QStringLiteral("--schedule"))) {
        co_await schedule(args, pending);
    } else {
        args.expectEnd();
    }
    for (const platform::PendingNotification &n : pending->pendingNotifications()) {
        writeOut(line(n));
    }
    co_return 0;
}

const CommandRegistration remindersCommand({
    QStringLiteral("reminders"),
    QStringLiteral("[--notifications FILE] [--schedule ") + ledgerDataUsage + u']',
    QStringLiteral("list the pending notifications (id, time, zone, repeat, title, body); "
                   "--schedule first starts the store on the stored ledger, as the app does"),
    &reminders,
});

} // namespace

} // namespace ledger::tool
