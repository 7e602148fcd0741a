// Shared by the reminder tests: Berlin time, a fixed clock and fakes of the
// services the reminders use.
#pragma once

#include "ledger/reminders/reminder_scheduler.h"
#include "platform/local_notifications.h"
#include "ledger/util/date_time.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QTimeZone>
#include <ctime>

namespace testing {

inline void useBerlinTime()
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

// A Berlin wall-clock time as the ledger's DateTime.
inline ledger::DateTime berlin(int y, int mo, int d, int h = 0, int mi = 0)
{
    const QDateTime t(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Berlin"));
    return *ledger::DateTime::fromMilliseconds(t.toMSecsSinceEpoch());
}

// Records what the store asks of the reminders.
class RecordingReminders final : public ledger::ReminderScheduler
{
public:
    struct Scheduled
    {
        int id;
        QString title;
        QString body;
        ledger::DateTime time;
    };

    int dailyScheduled = 0;
    int dailyCancelled = 0;
    QList<int> cancelled;
    QList<Scheduled> scheduled;
    // Scheduled and not cancelled since: what the desktop would still show.
    QSet<int> pending;

    QCoro::Task<void> scheduleDailyReminders() override
    {
        ++dailyScheduled;
        co_return;
    }
    QCoro::Task<void> cancelDailyReminders() override
    {
        ++dailyCancelled;
        co_return;
    }
    QCoro::Task<void> scheduleNotification(int id, QString title, QString body,
                                           ledger::DateTime time) override
    {
        scheduled.append({id, title, body, time});
        pending.insert(id);
        co_return;
    }
    QCoro::Task<void> cancel(int id) override
    {
        cancelled.append(id);
        pending.remove(id);
        co_return;
    }
};

} // namespace testing
