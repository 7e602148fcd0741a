// The account page's reading of an account's entries: which entries a year,
// month and category filter keeps, their totals, and the years on offer.
// Savings withdrawals (spend entries whose note mentions "withdraw") stay
// out of all three. Each entry's local date is read once, when it comes into
// the list: a change of the entries reads only the entries it adds or
// replaces, and a filter change is one pass over small rows.
//
// The index keeps its own list of the entries, never the account's: the
// account's next change then has no shared list to copy. A change of the
// entries is handed on as the rows it replaced, so a filter's result can
// follow it row by row (resultChange) rather than being made again.
#pragma once

#include "ledger/records/transaction_entry.h"

#include <QList>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace app {

struct AccountEntryFilter
{
    int year = 0;
    int month = 1;                                       // 1 to 12
    std::optional<ledger::TransactionCategory> category; // none: all
    bool allTime = false;
};

struct AccountEntryTotals
{
    double income = 0;
    double spend = 0;
    double savings = 0;
};

class AccountEntryIndex
{
public:
    // A savings withdrawal: a spend entry whose note contains "withdraw" in
    // any case.
    [[nodiscard]] static bool isSavingsWithdrawal(const ledger::TransactionEntry &entry);
    // "January" to "December"; empty outside 1 to 12.
    [[nodiscard]] static QString monthName(int month);

    // What one entry brings to the filters.
    struct Row
    {
        double amount;
        qint32 year;
        qint8 month;
        qint8 category;
        bool withdrawal;
    };

    // Where the new list differs from the last one: its entries
    // [first, first + inserted) took the place of the last list's
    // [first, first + removedRows.size()). whole: the lists had nothing in
    // common and everything was read again.
    struct Change
    {
        qsizetype first = 0;
        qsizetype inserted = 0;
        std::vector<Row> removedRows;
        bool whole = false;

        [[nodiscard]] bool isEmpty() const
        {
            return !whole && inserted == 0 && removedRows.empty();
        }
    };

    // Takes the entries (newest first). Entries kept from the last list (the
    // same shared entry, at the front or the back of the list) keep their
    // reading; the others are read. A list with nothing in common is read
    // whole. The rows keep the local date of when they were read.
    Change setEntries(const QList<ledger::TransactionEntry> &entries);
    [[nodiscard]] const QList<ledger::TransactionEntry> &entries() const { return m_entries; }

    // The distinct years of the entries, withdrawals left out, newest
    // first; only currentYear when there are none.
    [[nodiscard]] QList<int> yearOptions(int currentYear) const;

    struct Result
    {
        QList<ledger::TransactionEntry> entries; // in list order
        AccountEntryTotals totals;
    };
    // The entries the filter keeps and their totals, in one pass.
    [[nodiscard]] Result apply(const AccountEntryFilter &filter) const;
    // The totals of what the filter keeps, from the rows alone (in list
    // order, as apply() adds them).
    [[nodiscard]] AccountEntryTotals totals(const AccountEntryFilter &filter) const;

    // A change of apply(filter)'s entries: [first, first + removed) gave way
    // to inserted.
    struct ResultChange
    {
        qsizetype first = 0;
        qsizetype removed = 0;
        QList<ledger::TransactionEntry> inserted;
    };
    // How the last setEntries() changed what the filter keeps, reading only
    // the rows before and in the change (not for a whole change).
    [[nodiscard]] ResultChange resultChange(const Change &change,
                                            const AccountEntryFilter &filter) const;

private:
    // Tests read how many entries the last setEntries() read
    // (account_entry_filter_testing.h).
    friend qsizetype lastReadCountForTesting(const AccountEntryIndex &index);

    [[nodiscard]] static Row rowOf(const ledger::TransactionEntry &entry);
    // Adds delta to the count of the row's year; false when the year list
    // changes by it.
    bool countYear(const Row &row, int delta);
    void makeYears();
    // Whether the filter keeps the row.
    [[nodiscard]] static bool keeps(const Row &row, const AccountEntryFilter &filter);
    static void add(AccountEntryTotals &totals, const Row &row);

    QList<ledger::TransactionEntry> m_entries;
    // The rows of m_entries, in its order. Both lists grow at the front
    // without moving what they hold.
    QList<Row> m_rows;
    std::map<int, int> m_yearCounts; // entries per year, withdrawals left out
    QList<int> m_years;              // newest first
    qsizetype m_lastRead = 0;
};

} // namespace app
