#pragma once

#include "ledger/reminders/reminder_scheduler.h"
#include "platform/local_notifications.h"
#include "ledger/util/date_time.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace ledger {

// The app's reminders on top of the local-notification service: the three
// daily reminders, one-off reminders at a local time, and cancelling. Times
// are laid out in the local zone, which start-up takes from the system.
// Failures of the notification service reach the caller.
class NotificationService final : public ReminderScheduler
{
public:
    struct Services
    {
        // Required.
        std::shared_ptr<platform::LocalNotifications> notifications;
        // The system's zone name (SystemTimezone::getTimeZone); none: no answer.
        std::function<QCoro::Task<std::optional<QString>>()> systemTimeZoneName;
        // Now; the process clock when empty.
        std::function<DateTime()> clock;
        // Whether reminders may be shown; true when empty (the desktop has
        // nothing to ask). A throw counts as false.
        std::function<QCoro::Task<bool>()> permission;
        // The name the desktop shows the notifications under.
        QString appName = QStringLiteral("Ledgerwick");
    };

    // The daily reminders: ids, times and texts.
    struct DailyReminder
    {
        int id;
        int hour;
        const char *title;
        const char *body;
    };
    static const DailyReminder dailyReminders[3];
    // The platform error that asks for inexact timing instead.
    static inline const QString exactNotPermitted = QStringLiteral("exact_alarms_not_permitted");

    explicit NotificationService(Services services);

    // The app's service: pending notifications in the app-support folder,
    // shown from a timer while the app runs, the zone asked over the
    // messenger (none: no answer). Not yet initialised.
    [[nodiscard]] static std::shared_ptr<NotificationService>
    createForApp(vellum::Messenger *messenger);

    // The instance the app shares; set once at start-up.
    [[nodiscard]] static std::shared_ptr<NotificationService> instance();
    static void setInstance(std::shared_ptr<NotificationService> service);

    // Applies the system zone when the host names one the zone database
    // knows; otherwise keeps the zone already in use (UTC when none was set).
    // Then initialises the notification service.
    QCoro::Task<void> init();

    QCoro::Task<void> scheduleDailyReminders() override;
    QCoro::Task<void> cancelDailyReminders() override;
    QCoro::Task<void> scheduleNotification(int id, QString title, QString body,
                                           DateTime time) override;
    QCoro::Task<void> cancel(int id) override;

    [[nodiscard]] QTimeZone localZone() const { return m_zone; }
    // Start-up sets the zone it found before init runs.
    void setLocalZone(const QTimeZone &zone);

    // The next time at that hour, minute 0, in the local zone: today's when it
    // is still ahead, else the next calendar day's (the same wall-clock time
    // across a daylight-saving change).
    [[nodiscard]] QDateTime _nextInstanceOfTime(int hour) const;
    QCoro::Task<void> _zonedScheduleWithExactFallback(platform::PendingNotification notification);
    QCoro::Task<bool> _ensureNotificationPermission();

private:
    [[nodiscard]] DateTime now() const;

    Services m_services;
    QTimeZone m_zone = QTimeZone::utc();
};

} // namespace ledger
