#pragma once

#include "ledger/util/date_time.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace ledger {

// What the accounts store asks of the reminders: the app-wide daily set and
// one-off reminders under ids of its own.
class ReminderScheduler
{
public:
    // Title of a recurring entry's reminder.
    static inline const QString recurringTitle = QStringLiteral("Upcoming recurring entry");

    virtual ~ReminderScheduler() = default;

    virtual QCoro::Task<void> scheduleDailyReminders() = 0;
    virtual QCoro::Task<void> cancelDailyReminders() = 0;
    // Nothing happens when the time has passed.
    virtual QCoro::Task<void> scheduleNotification(int id, QString title, QString body,
                                                   DateTime time) = 0;
    virtual QCoro::Task<void> cancel(int id) = 0;
};

} // namespace ledger
