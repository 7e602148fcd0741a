#include "ledger/reminders/account_reminders.h"

#include "ledger/records/account_state.h"
#include "ledger/reminders/daily_reminder_flags.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/reminders/reminder_scheduler.h"
#include "ledger/util/format_log_date.h"

namespace ledger {

AccountReminders::AccountReminders(StoreUnitContext context,
                                   std::shared_ptr<ReminderScheduler> scheduler,
                                   std::shared_ptr<LedgerBoxes> boxes)
    : m_context(std::move(context))
    , m_scheduler(std::move(scheduler))
    , m_boxes(std::move(boxes))
{
}

int AccountReminders::notificationIdFor(const QString &accountId, const QString &entryId)
{
    // FNV-1a over the UTF-8 text: fixed, unlike a per-process seeded hash, so
    // a later run cancels the reminder an earlier run scheduled.
    const QByteArray text = (accountId + QLatin1Char('|') + entryId).toUtf8();
    quint32 hash = 2166136261u;
    for (const char c : text) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    int id = int(hash & 0x7FFFFFFFu);
    // The small ids belong to the daily reminders.
    if (id < 0x10000) {
        id |= 0x10000;
    }
    return id;
}

QCoro::Task<void> AccountReminders::scheduleForTemplate(QString accountId, TransactionEntry entry)
{
    const std::shared_ptr<ReminderScheduler> reminders = m_scheduler;
    if (!reminders) {
        co_return;
    }
    auto alive = m_context.alive;
    try {
        const int id = notificationIdFor(accountId, entry.id());
        co_await reminders->cancel(id);
        if (!*alive || !entry.recurring()) {
            co_return;
        }
        const qint64 interval = entry.recurrenceDays() < 1 ? TransactionEntry::defaultRecurrenceDays
                                                           : entry.recurrenceDays();
        // Occurrences fall on the local midnight of every interval-th calendar
        // day after the entry's own date; the next is the first one after now.
        // Today's midnight has passed, so that is the first after today.
        const DateTime current = m_context.now();
        const QDate start = entry.createdAt().toLocal().date();
        const QDate today = current.toLocal().date();
        qint64 steps = 0;
        if (start <= today) {
            steps = start.daysTo(today) / interval + 1;
        }
        const QDate next = start.addDays(steps * interval);
        if (!next.isValid()) {
            co_return;
        }
        // Midnight of the day before, by the calendar (a daylight-saving change
        // in between makes that 23 or 25 hours before).
        const DateTime reminderTime = DateTime::startOfLocalDay(next.addDays(-1));
        if (!reminderTime.isAfter(current)) {
            co_return;
        }
        const QString body =
            entry.title() + QStringLiteral(" will recur on ") + formatLogDate(next);
        co_await reminders->scheduleNotification(id, ReminderScheduler::recurringTitle, body,
                                                 reminderTime);
    } catch (...) {
        if (*alive) {
            m_context.diagnose(QStringLiteral("scheduleNotificationForTemplate error: "),
                               std::current_exception());
        }
    }
}

QCoro::Task<void> AccountReminders::scheduleAll(QList<Account> accounts)
{
    if (!m_scheduler) {
        co_return;
    }
    auto alive = m_context.alive;
    // A copy: the list may change while the scheduling waits.
    for (const Account &account : std::as_const(accounts)) {
        if (!account.enableBackgroundProcessing()) {
            continue;
        }
        const QList<TransactionEntry> entries = account.state()->transactions();
        for (const TransactionEntry &entry : entries) {
            if (!entry.recurring()) {
                continue;
            }
            co_await scheduleForTemplate(account.id(), entry);
            if (!*alive) {
                co_return;
            }
        }
    }
}

QCoro::Task<void> AccountReminders::cancelEntries(QList<Account> accounts)
{
    const std::shared_ptr<ReminderScheduler> reminders = m_scheduler;
    if (!reminders) {
        co_return;
    }
    auto alive = m_context.alive;
    // Every recurring entry may have one, whatever its account's switch says
    // now; each cancel is tried on its own.
    for (const Account &account : accounts) {
        const QList<TransactionEntry> entries = account.state()->transactions();
        for (const TransactionEntry &entry : entries) {
            if (!entry.recurring()) {
                continue;
            }
            try {
                co_await reminders->cancel(notificationIdFor(account.id(), entry.id()));
            } catch (...) {
                if (*alive) {
                    m_context.diagnose(QStringLiteral("Failed to cancel a reminder: "),
                                       std::current_exception());
                }
            }
            if (!*alive) {
                co_return;
            }
        }
    }
}

QCoro::Task<void> AccountReminders::cancelAll(QList<Account> accounts)
{
    const std::shared_ptr<ReminderScheduler> reminders = m_scheduler;
    if (!reminders) {
        co_return;
    }
    auto alive = m_context.alive;
    QCoro::Task<void> cancelling = cancelEntries(std::move(accounts));
    co_await std::move(cancelling);
    if (!*alive) {
        co_return;
    }
    try {
        co_await reminders->cancelDailyReminders();
    } catch (...) {
        if (*alive) {
            m_context.diagnose(QStringLiteral("Failed to cancel the daily reminders: "),
                               std::current_exception());
        }
    }
}

QCoro::Task<void> AccountReminders::ensureDailyWired(QList<Account> accounts)
{
    const std::shared_ptr<ReminderScheduler> reminders = m_scheduler;
    if (!reminders) {
        co_return;
    }
    auto alive = m_context.alive;
    try {
        if (accounts.isEmpty()) {
            co_await reminders->cancelDailyReminders();
            co_return;
        }
        bool wanted = false;
        if (LedgerBoxes *boxes = m_boxes.get()) {
            const QString &box = LedgerBoxes::appBox;
            if (!boxes->isBoxOpen(box)) {
                boxes->openBox(box);
            }
            QSet<QString> held;
            for (const Account &account : std::as_const(accounts)) {
                const QString key = DailyReminderFlags::keyFor(account.id());
                if (!boxes->containsKey(box, key)) {
                    boxes->putBool(box, key, true);
                }
                held.insert(account.id());
            }
            // Only the switches of the accounts held count: one left behind by
            // a deleted account must not keep the reminders on.
            wanted = DailyReminderFlags::anyOn(*boxes, held, DailyReminderFlags::Reading::Strict);
        } else {
            // No box to keep switches in: every account has the default, on.
            wanted = true;
        }
        if (wanted) {
            co_await reminders->scheduleDailyReminders();
        } else {
            co_await reminders->cancelDailyReminders();
        }
    } catch (...) {
        if (*alive) {
            m_context.diagnose(QStringLiteral("Failed to wire daily reminders: "),
                               std::current_exception());
        }
    }
}

void AccountReminders::forgetDailySwitch(const QString &accountId)
{
    if (LedgerBoxes *boxes = m_boxes.get()) {
        DailyReminderFlags::forget(*boxes, accountId);
    }
}

} // namespace ledger
