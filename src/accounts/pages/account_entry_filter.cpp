#include "account_entry_filter.h"

#include <algorithm>

namespace app {

using ledger::TransactionCategory;
using ledger::TransactionEntry;

bool AccountEntryIndex::isSavingsWithdrawal(const TransactionEntry &entry)
{
    return entry.category() == TransactionCategory::Spend &&
           entry.note().contains(QLatin1String("withdraw"), Qt::CaseInsensitive);
}

QString AccountEntryIndex::monthName(int month)
{
    static const char *const names[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
    if (month < 1 || month > 12) {
        return {};
    }
    return QString::fromLatin1(names[month - 1]);
}

void AccountEntryIndex::setEntries(const QList<TransactionEntry> &entries)
{
    m_entries = entries;
    m_rows.clear();
    m_rows.reserve(std::size_t(entries.size()));
    m_years.clear();
    for (const TransactionEntry &e : entries) {
        const QDate day = e.createdAt().date();
        const bool withdrawal = isSavingsWithdrawal(e);
        m_rows.push_back(
            Row{qint32(day.year()), qint8(day.month()), qint8(e.category()), withdrawal});
        if (!withdrawal && !m_years.contains(day.year())) {
            m_years.append(day.year());
        }
    }
    std::sort(m_years.begin(), m_years.end(), std::greater<>());
}

QList<int> AccountEntryIndex::yearOptions(int currentYear) const
{
    if (m_years.isEmpty()) {
        return {currentYear};
    }
    return m_years;
}

AccountEntryIndex::Result AccountEntryIndex::apply(const AccountEntryFilter &filter) const
{
    Result result;
    const int wanted = filter.category ? int(*filter.category) : -1;
    const std::size_t n = m_rows.size();
    if (filter.allTime) {
        // Most of the ledger stays: one allocation instead of many.
        result.entries.reserve(qsizetype(n));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Row &row = m_rows[i];
        if (row.withdrawal) {
            continue;
        }
        if (!filter.allTime && (row.year != filter.year || row.month != filter.month)) {
            continue;
        }
        if (wanted >= 0 && row.category != wanted) {
            continue;
        }
        const TransactionEntry &e = m_entries.at(qsizetype(i));
        result.entries.append(e);
        switch (e.category()) {
        case TransactionCategory::Income:
            result.totals.income += e.amount();
            break;
        case TransactionCategory::Spend:
            result.totals.spend += e.amount();
            break;
        case TransactionCategory::Savings:
            result.totals.savings += e.amount();
            break;
        }
    }
    return result;
}

} // namespace app
