#include "features/accounts/state/recurring_pass.h"

#include "features/accounts/state/account_state.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <charconv>

namespace ledger {

namespace {

// The shortest text that reads back as the same double, always with a
// fraction or exponent: 12 gives "12.0", 12.5 gives "12.5".
QString amountText(double amount)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, amount);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return QString::fromStdString(text);
}

QString duplicateKey(const TransactionEntry &entry)
{
    return transactionCategoryName(entry.category()) + QLatin1Char('|') + entry.title() +
           QLatin1Char('|') + amountText(entry.amount());
}

} // namespace

// Dates are calendar days in local time; an occurrence is stored as the local
// midnight of its day, so days step by the calendar, not by 24 hours, across
// daylight-saving changes.
QDate RecurringPass::localDate(const DateTime &time)
{
    return time.toLocal().date();
}

int RecurringPass::applyDue(const QList<Account> &accounts, QDate today)
{
    int generated = 0;
    for (const Account &account : accounts) {
        if (generated >= maxGeneratedPerRun) {
            break;
        }
        const std::shared_ptr<AccountState> state = account.state();
        const QList<TransactionEntry> entries = state->transactions();
        QList<TransactionEntry> templates;
        for (const TransactionEntry &entry : entries) {
            if (entry.recurring()) {
                templates.append(entry);
            }
        }
        if (templates.isEmpty()) {
            continue; // nothing recurs: no index of the other entries
        }
        QHash<QString, QSet<QDate>> existing;
        for (const TransactionEntry &entry : entries) {
            if (!entry.recurring()) {
                existing[duplicateKey(entry)].insert(localDate(entry.createdAt()));
            }
        }
        for (const TransactionEntry &t : std::as_const(templates)) {
            if (generated >= maxGeneratedPerRun) {
                break;
            }
            const qint64 interval = t.recurrenceDays() < 1 ? TransactionEntry::defaultRecurrenceDays
                                                           : t.recurrenceDays();
            const QDate start = localDate(t.createdAt());
            if (!start.isValid() || start > today) {
                continue;
            }
            QSet<QDate> &dates = existing[duplicateKey(t)];
            dates.insert(start);
            const qint64 n = std::min(start.daysTo(today) / interval, maxIntervalsPerTemplate);
            for (qint64 l = 0; l <= n && generated < maxGeneratedPerRun; ++l) {
                const QDate d = start.addDays(l * interval);
                if (d > today) {
                    break;
                }
                if (dates.contains(d)) {
                    continue;
                }
                state->addTransaction(t.category(), t.amount(), t.title(), t.note(),
                                      DateTime::startOfLocalDay(d), false);
                dates.insert(d);
                ++generated;
            }
        }
    }
    return generated;
}

} // namespace ledger
