// Entries made or edited through the store, and what follows a recurring
// one: due occurrences and the template's reminder.
#include "ledger/reminders/account_reminders.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/accounts_store_internal.h"
#include "ledger/store/recurring_pass.h"

#include <algorithm>
#include <optional>

namespace ledger {

using storeInternal::isStoreClosed;

namespace {

// The first entry of the state the test takes, copied out: the state's list
// is not held across an await, so the state's next change copies nothing.
std::optional<TransactionEntry>
firstEntry(const AccountState &state, const std::function<bool(const TransactionEntry &)> &test)
{
    const QList<TransactionEntry> entries = state.transactions();
    const auto entry = std::find_if(entries.begin(), entries.end(), test);
    if (entry == entries.end()) {
        return std::nullopt;
    }
    return *entry;
}

} // namespace

QCoro::Task<QString> AccountsStore::addTransaction(QString accountId, EntryValues values)
{
    const auto account = byId(accountId);
    if (!account) {
        co_return QString();
    }
    // The account copy keeps the state alive across the awaits below.
    const QString entryId =
        account->state()->addTransaction(values.category, values.amount, values.title, values.note,
                                         values.date, values.recurring, values.recurrenceDays);
    if (!values.recurring) {
        co_return entryId;
    }
    // The template is the entry just added, found by its id: another entry
    // with the same title, amount and date must not take its reminder.
    // Built before the co_await: g++ 12 can destroy temporaries of a
    // co_await expression twice.
    const std::function<bool(const TransactionEntry &)> isTemplate =
        [entryId](const TransactionEntry &e) { return e.id() == entryId; };
    auto followUp =
        recurringFollowUp(accountId, account->state(), isTemplate,
                          QStringLiteral("Failed to apply recurring after add: "),
                          QStringLiteral("Failed to schedule notification after add: "));
    co_await followUp;
    co_return entryId;
}

QCoro::Task<void> AccountsStore::updateTransaction(QString accountId, QString entryId,
                                                   EntryValues values)
{
    const auto account = byId(accountId);
    if (!account) {
        co_return;
    }
    account->state()->updateTransaction(entryId, values.category, values.amount, values.title,
                                        values.note, values.date, values.recurring,
                                        values.recurrenceDays);
    if (!values.recurring) {
        // An entry that no longer recurs must not keep announcing its next
        // occurrence: handing it to the scheduler only cancels its reminder.
        auto alive = m_alive;
        try {
            const std::optional<TransactionEntry> entry = account->state()->entryById(entryId);
            if (entry) {
                auto cancelReminder = _scheduleNotificationForTemplate(accountId, *entry);
                co_await cancelReminder;
            }
        } catch (...) {
            if (*alive && !isStoreClosed(std::current_exception())) {
                diagnose(QStringLiteral("Failed to schedule notification after update: "),
                         std::current_exception());
            }
        }
        co_return;
    }
    const std::function<bool(const TransactionEntry &)> isTemplate =
        [entryId](const TransactionEntry &e) { return e.id() == entryId; };
    auto followUp =
        recurringFollowUp(accountId, account->state(), isTemplate,
                          QStringLiteral("Failed to apply recurring after update: "),
                          QStringLiteral("Failed to schedule notification after update: "));
    co_await followUp;
}

QCoro::Task<void>
AccountsStore::recurringFollowUp(QString accountId, std::shared_ptr<AccountState> state,
                                 std::function<bool(const TransactionEntry &)> isTemplate,
                                 QString applyFailurePrefix, QString scheduleFailurePrefix)
{
    auto alive = m_alive;
    try {
        co_await _applyDueRecurring();
    } catch (...) {
        if (*alive && !isStoreClosed(std::current_exception())) {
            diagnose(applyFailurePrefix, std::current_exception());
        }
        co_return;
    }
    if (!*alive) {
        co_return;
    }
    try {
        // An account deleted during the wait took its reminders with it; its
        // template must not schedule a new one.
        if (!byId(accountId)) {
            co_return;
        }
        // The state is held here, so it outlives a delete during the wait.
        const std::optional<TransactionEntry> entry = firstEntry(*state, isTemplate);
        if (!entry) {
            throw StateError(QStringLiteral("No element"));
        }
        co_await _scheduleNotificationForTemplate(accountId, *entry);
    } catch (...) {
        if (*alive && !isStoreClosed(std::current_exception())) {
            diagnose(scheduleFailurePrefix, std::current_exception());
        }
    }
}

QCoro::Task<void> AccountsStore::_applyDueRecurring()
{
    const QDate today = RecurringPass::localDate(now());
    // A snapshot of the list: nothing here waits, but the generated entries
    // start saves that read the live list later.
    const QList<Account> snapshot = m_accounts;
    if (RecurringPass::applyDue(snapshot, today) > 0) {
        co_await _saveAccounts();
    }
}

int AccountsStore::_notificationIdFor(const QString &accountId, const QString &entryId)
{
    return AccountReminders::notificationIdFor(accountId, entryId);
}

QCoro::Task<void> AccountsStore::_scheduleNotificationForTemplate(QString accountId,
                                                                  TransactionEntry entry)
{
    return m_reminders->scheduleForTemplate(std::move(accountId), std::move(entry));
}

QCoro::Task<void> AccountsStore::_scheduleAllRecurringNotifications()
{
    return m_reminders->scheduleAll(m_accounts);
}

QCoro::Task<void> AccountsStore::_ensureDailyRemindersWired()
{
    return m_reminders->ensureDailyWired(m_accounts);
}

} // namespace ledger
