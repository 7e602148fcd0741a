#include "account_entry_filter.h"

#include "account_entry_filter_testing.h"
#include "accounts/util/shared_entry_ends.h"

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

AccountEntryIndex::Row AccountEntryIndex::rowOf(const TransactionEntry &entry)
{
    const QDate day = entry.createdAt().date();
    return Row{qint32(day.year()), qint8(day.month()), qint8(entry.category()),
               isSavingsWithdrawal(entry)};
}

bool AccountEntryIndex::countYear(const Row &row, int delta)
{
    if (row.withdrawal) {
        return false;
    }
    int &count = m_yearCounts[row.year];
    const bool wasListed = count > 0;
    count += delta;
    if (count > 0) {
        return !wasListed;
    }
    m_yearCounts.erase(row.year);
    return wasListed;
}

void AccountEntryIndex::makeYears()
{
    m_years.clear();
    m_years.reserve(qsizetype(m_yearCounts.size()));
    for (auto it = m_yearCounts.rbegin(); it != m_yearCounts.rend(); ++it) {
        m_years.append(it->first);
    }
}

void AccountEntryIndex::setEntries(const QList<TransactionEntry> &entries)
{
    const qsizetype before = m_entries.size();
    const qsizetype after = entries.size();
    const auto [front, back] = sharedEntryEnds(m_entries, entries);
    const auto first = std::ptrdiff_t(front);
    bool yearsMoved = false;
    if (front == 0 && back == 0) {
        m_rows.clear();
        yearsMoved = !m_yearCounts.empty();
        m_yearCounts.clear();
    } else {
        for (qsizetype i = front; i < before - back; ++i) {
            yearsMoved |= countYear(m_rows[std::size_t(i)], -1);
        }
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + std::ptrdiff_t(before - back));
    }
    std::vector<Row> read;
    read.reserve(std::size_t(after - back - front));
    for (qsizetype i = front; i < after - back; ++i) {
        const Row row = rowOf(entries.at(i));
        yearsMoved |= countYear(row, +1);
        read.push_back(row);
    }
    m_rows.insert(m_rows.begin() + first, read.begin(), read.end());
    m_lastRead = qsizetype(read.size());
    m_entries = entries;
    if (yearsMoved) {
        makeYears();
    }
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

qsizetype lastReadCountForTesting(const AccountEntryIndex &index)
{
    return index.m_lastRead;
}

} // namespace app
