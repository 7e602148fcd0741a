/*
 * Places reminders with the platform's notification service, laid out in one local zone. The zone
 * comes from setLocalZone or init, and both daily and one-off reminders pass a permission check
 * and then an exact-timing attempt with an inexact fallback. Set the zone before scheduling, since
 * times already handed over are not recomputed here.
 */
#include "ledger/reminders/notification_service.h"

#include "ledger/util/system_timezone.h"
#include "vellum/messenger.h"

#include <QPointer>
#include <QTime>
#include <mutex>

namespace ledger {

namespace {

// Guards the shared pointer itself, not the calls made on the service it points to.
std::mutex instanceMutex;
std::shared_ptr<NotificationService> &sharedInstance()
{
    static std::shared_ptr<NotificationService> service;
    return service;
}

} // namespace

// The ids stay below 0x10000 (65536), the range AccountReminders::notificationIdFor keeps its
// hashes out of; a larger id here could collide with an entry's reminder.
const NotificationService::DailyReminder NotificationService::dailyReminders[3] = {
    {1001, 8, "Good morning", "Anything to note from this morning? Keep your ledger up to date."},
    {1002, 12, "Midday check-in", "Take a moment to record today's spending so far."},
    {1003, 18, "Evening wrap-up", "Log today's income and spending before the day ends."},
};

NotificationService::NotificationService(Services services)
    : m_services(std::move(services))
{
    Q_ASSERT(m_services.notifications);
}

std::shared_ptr<NotificationService> NotificationService::createForApp(vellum::Messenger *messenger)
{
    auto pending = platform::NotificationScheduler::forApp();
    pending->start();
    Services services;
    services.notifications = pending;
    // The lookup runs later, in init, when the messenger may be gone; QPointer then yields null
    // instead of a dangling pointer.
    services.systemTimeZoneName = [messenger = QPointer<vellum::Messenger>(messenger)] {
        return SystemTimezone::getTimeZone(messenger.data());
    };
    return std::make_shared<NotificationService>(std::move(services));
}

std::shared_ptr<NotificationService> NotificationService::instance()
{
    std::lock_guard lock(instanceMutex);
    return sharedInstance();
}

void NotificationService::setInstance(std::shared_ptr<NotificationService> service)
{
    std::lock_guard lock(instanceMutex);
    sharedInstance() = std::move(service);
}

DateTime NotificationService::now() const
{
    return m_services.clock ? m_services.clock() : DateTime::now();
}

void NotificationService::setLocalZone(const QTimeZone &zone)
{
    if (zone.isValid()) {
        m_zone = zone;
    }
}

QCoro::Task<void> NotificationService::init()
{
    std::optional<QString> name;
    if (m_services.systemTimeZoneName) {
        try {
            name = co_await m_services.systemTimeZoneName();
        } catch (...) {
            // A failed lookup is treated as no answer, so start-up goes on with the current zone.
            name.reset();
        }
    }
    // No answer keeps what start-up already set.
    if (name && !name->isEmpty() && name->toUtf8() != m_zone.id()) {
        const QTimeZone zone(name->toUtf8());
        if (zone.isValid()) {
            m_zone = zone;
        }
    }
    m_services.notifications->initialize(m_services.appName);
}

// At 09:30 local time, hour 8 gives tomorrow 08:00 and hour 12 gives today 12:00. The comparison
// is strict, so at exactly 08:00 hour 8 still gives today.
QDateTime NotificationService::_nextInstanceOfTime(int hour) const
{
    const QDateTime nowHere =
        QDateTime::fromMSecsSinceEpoch(now().millisecondsSinceEpoch(), m_zone);
    QDateTime at(nowHere.date(), QTime(hour, 0), m_zone);
    if (at < nowHere) {
        // Steps the calendar date rather than adding 24 hours, which would shift the wall-clock
        // hour when the clocks change.
        at = QDateTime(nowHere.date().addDays(1), QTime(hour, 0), m_zone);
    }
    return at;
}

QCoro::Task<bool> NotificationService::_ensureNotificationPermission()
{
    if (!m_services.permission) {
        co_return true;
    }
    try {
        co_return co_await m_services.permission();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void>
NotificationService::_zonedScheduleWithExactFallback(platform::PendingNotification notification)
{
    // Overrides whatever the caller set: exact timing is tried first.
    notification.exact = true;
    try {
        m_services.notifications->zonedSchedule(notification);
        co_return;
    } catch (const platform::NotificationError &e) {
        if (e.code() != exactNotPermitted) {
            // Only the refusal of exact alarms leads to a second attempt; other errors go to the
            // caller.
            throw;
        }
    }
    // Outside the try block, so a failure of the inexact attempt also reaches the caller.
    notification.exact = false;
    m_services.notifications->zonedSchedule(notification);
}

QCoro::Task<void> NotificationService::scheduleDailyReminders()
{
    // Asked once for the whole set; a refusal returns quietly with nothing scheduled and no error.
    if (!co_await _ensureNotificationPermission()) {
        co_return;
    }
    for (const DailyReminder &reminder : dailyReminders) {
        platform::PendingNotification n;
        n.id = reminder.id;
        n.title = QString::fromUtf8(reminder.title);
        n.body = QString::fromUtf8(reminder.body);
        n.scheduledAt = _nextInstanceOfTime(reminder.hour);
        n.repeatsDaily = true;
        // A throw ends the loop, leaving the reminders before it scheduled and the later ones not.
        co_await _zonedScheduleWithExactFallback(std::move(n));
    }
}

QCoro::Task<void> NotificationService::cancelDailyReminders()
{
    for (const DailyReminder &reminder : dailyReminders) {
        co_await cancel(reminder.id);
    }
}

QCoro::Task<void> NotificationService::scheduleNotification(int id, QString title, QString body,
                                                            DateTime time)
{
    // A time equal to now still goes through. Checking this first avoids asking for permission on
    // behalf of a reminder that would be dropped.
    if (time.isBefore(now())) {
        co_return;
    }
    if (!co_await _ensureNotificationPermission()) {
        co_return;
    }
    platform::PendingNotification n;
    n.id = id;
    n.title = std::move(title);
    n.body = std::move(body);
    // The zone changes only how the instant is expressed, not the instant itself.
    n.scheduledAt = QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), m_zone);
    co_await _zonedScheduleWithExactFallback(std::move(n));
}

QCoro::Task<void> NotificationService::cancel(int id)
{
    m_services.notifications->cancel(id);
    // Makes this a coroutine, so an exception from the line above is delivered when the task is
    // awaited.
    co_return;
}

} // namespace ledger
