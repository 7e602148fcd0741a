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
    return Row{entry.amount(), qint32(day.year()), qint8(day.month()), qint8(entry.category()),
               isSavingsWithdrawal(entry)};
}

bool AccountEntryIndex::keeps(const Row &row, const AccountEntryFilter &filter)
{
    if (row.withdrawal) {
        return false;
    }
    if (!filter.allTime && (row.year != filter.year || row.month != filter.month)) {
        return false;
    }
    return !filter.category || row.category == qint8(*filter.category);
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

AccountEntryIndex::Change AccountEntryIndex::setEntries(const QList<TransactionEntry> &entries)
{
    Change change;
    const qsizetype before = m_entries.size();
    const qsizetype after = entries.size();
    const auto [front, back] = sharedEntryEnds(m_entries, entries);
    if (front == 0 && back == 0) {
        change.whole = true;
        change.inserted = after;
        m_rows.clear();
        m_yearCounts.clear();
        // A list of our own: the account's list stays unshared.
        m_entries = QList<TransactionEntry>(entries.cbegin(), entries.cend());
        m_rows.reserve(after);
        for (const TransactionEntry &entry : std::as_const(m_entries)) {
            const Row row = rowOf(entry);
            countYear(row, +1);
            m_rows.append(row);
        }
        m_lastRead = after;
        makeYears();
        return change;
    }
    const qsizetype removed = before - front - back;
    const qsizetype inserted = after - front - back;
    change.first = front;
    change.inserted = inserted;
    change.removedRows.assign(m_rows.cbegin() + front, m_rows.cbegin() + front + removed);
    bool yearsMoved = false;
    for (const Row &row : change.removedRows) {
        yearsMoved |= countYear(row, -1);
    }
    // In place: both lists are the index's alone, and an add at the front
    // takes room kept there.
    m_entries.remove(front, removed);
    m_rows.remove(front, removed);
    if (inserted > 0) {
        m_entries.insert(front, inserted, entries.at(front));
        m_rows.insert(front, inserted, Row{});
        for (qsizetype i = front; i < front + inserted; ++i) {
            m_entries[i] = entries.at(i);
            const Row row = rowOf(m_entries.at(i));
            yearsMoved |= countYear(row, +1);
            m_rows[i] = row;
        }
    }
    m_lastRead = inserted;
    if (yearsMoved) {
        makeYears();
    }
    return change;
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
    const qsizetype n = m_rows.size();
    if (filter.allTime) {
        // Most of the ledger stays: one allocation instead of many.
        result.entries.reserve(n);
    }
    for (qsizetype i = 0; i < n; ++i) {
        const Row &row = m_rows.at(i);
        if (!keeps(row, filter)) {
            continue;
        }
        result.entries.append(m_entries.at(i));
        add(result.totals, row);
    }
    return result;
}

AccountEntryTotals AccountEntryIndex::totals(const AccountEntryFilter &filter) const
{
    AccountEntryTotals totals;
    for (const Row &row : m_rows) {
        if (keeps(row, filter)) {
            add(totals, row);
        }
    }
    return totals;
}

void AccountEntryIndex::add(AccountEntryTotals &totals, const Row &row)
{
    switch (TransactionCategory(row.category)) {
    case TransactionCategory::Income:
        totals.income += row.amount;
        break;
    case TransactionCategory::Spend:
        totals.spend += row.amount;
        break;
    case TransactionCategory::Savings:
        totals.savings += row.amount;
        break;
    }
}

AccountEntryIndex::ResultChange
AccountEntryIndex::resultChange(const Change &change, const AccountEntryFilter &filter) const
{
    ResultChange result;
    for (qsizetype i = 0; i < change.first; ++i) {
        if (keeps(m_rows.at(i), filter)) {
            ++result.first;
        }
    }
    for (const Row &row : change.removedRows) {
        if (keeps(row, filter)) {
            ++result.removed;
        }
    }
    for (qsizetype i = change.first; i < change.first + change.inserted; ++i) {
        if (keeps(m_rows.at(i), filter)) {
            result.inserted.append(m_entries.at(i));
        }
    }
    return result;
}

qsizetype lastReadCountForTesting(const AccountEntryIndex &index)
{
    return index.m_lastRead;
}

} // namespace app
