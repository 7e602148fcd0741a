// The accounts' reminders: one the day before each recurring entry's next
// occurrence, and the app-wide daily set while any account wants it, with the
// per-account daily switches kept in "appBox". The store reaches the
// scheduler and the switches only through this unit.
#pragma once

#include "ledger/records/transaction_entry.h"
#include "ledger/records/account.h"
#include "ledger/records/store_unit_context.h"

#include <QList>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ledger {

class LedgerBoxes;
class ReminderScheduler;

class AccountReminders
{
public:
    // scheduler: none schedules and cancels nothing. boxes: none keeps no
    // switches (every account has the default, on).
    AccountReminders(StoreUnitContext context, std::shared_ptr<ReminderScheduler> scheduler,
                     std::shared_ptr<LedgerBoxes> boxes);

    // The reminder id of a recurring entry: a hash of "<account id>|<entry
    // id>" that is the same in every run, in 31 bits and clear of the daily
    // reminders' ids.
    [[nodiscard]] static int notificationIdFor(const QString &accountId, const QString &entryId);

    // Cancels the entry's reminder and, when it recurs, schedules the next
    // one; failures end in a diagnostic line.
    QCoro::Task<void> scheduleForTemplate(QString accountId, TransactionEntry entry);
    // The reminders of every recurring entry of the accounts whose
    // background processing is on.
    QCoro::Task<void> scheduleAll(QList<Account> accounts);
    // Cancels the reminders of the accounts' recurring entries, each on its
    // own (an account being deleted takes its reminders with it).
    QCoro::Task<void> cancelEntries(QList<Account> accounts);
    // Cancels every reminder: those of the accounts' recurring entries and
    // the daily set.
    QCoro::Task<void> cancelAll(QList<Account> accounts);
    // Gives each account without a daily switch one that is on, then
    // schedules the daily set when one of these accounts has its switch on
    // and cancels it otherwise; failures end in a diagnostic line.
    QCoro::Task<void> ensureDailyWired(QList<Account> accounts);
    // Removes the account's daily switch (an account being deleted); throws
    // what the boxes throw.
    void forgetDailySwitch(const QString &accountId);

private:
    StoreUnitContext m_context;
    std::shared_ptr<ReminderScheduler> m_scheduler;
    std::shared_ptr<LedgerBoxes> m_boxes;
};

} // namespace ledger
