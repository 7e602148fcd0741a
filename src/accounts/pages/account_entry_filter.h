// The account page's reading of an account's entries: which entries a year,
// month and category filter keeps, their totals, and the years on offer.
// Savings withdrawals (spend entries whose note mentions "withdraw") stay
// out of all three. Each entry's local date is read once, when it comes into
// the list: a change of the entries reads only the entries it adds or
// replaces, and a filter change is one pass over small rows.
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

    // Takes the entries (newest first). Entries kept from the last list (the
    // same shared entry, at the front or the back of the list) keep their
    // reading; the others are read. A list with nothing in common is read
    // whole. The rows keep the local date of when they were read.
    void setEntries(const QList<ledger::TransactionEntry> &entries);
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

private:
    // Tests read how many entries the last setEntries() read
    // (account_entry_filter_testing.h).
    friend qsizetype lastReadCountForTesting(const AccountEntryIndex &index);

    struct Row
    {
        qint32 year;
        qint8 month;
        qint8 category;
        bool withdrawal;
    };
    [[nodiscard]] static Row rowOf(const ledger::TransactionEntry &entry);
    // Adds delta to the count of the row's year; false when the year list
    // changes by it.
    bool countYear(const Row &row, int delta);
    void makeYears();

    QList<ledger::TransactionEntry> m_entries;
    std::vector<Row> m_rows;
    std::map<int, int> m_yearCounts; // entries per year, withdrawals left out
    QList<int> m_years;              // newest first
    qsizetype m_lastRead = 0;
};

} // namespace app
