// The account page's entry index kept up to date change by change: after
// every step of a sequence of adds, deletes, edits and reloads it answers
// exactly as an index that read the whole list afresh (rows, totals, years),
// a filter's result followed change by change is the fresh one's, and a
// change reads only the entries it brings.
#include "accounts/pages/account_entry_filter.h"
#include "accounts/pages/account_entry_filter_testing.h"

#include <QTest>

using app::AccountEntryFilter;
using app::AccountEntryIndex;
using app::AccountEntryTotals;
using ledger::DateTime;
using ledger::TransactionCategory;
using ledger::TransactionEntry;

namespace {

int serial = 0;

DateTime at(int year, int month, int day = 10)
{
    return DateTime::fromQDateTime(QDateTime(QDate(year, month, day), QTime(12, 0)));
}

TransactionEntry entry(int year, int month, TransactionCategory category, double amount,
                       const QString &note = {}, const QString &id = {})
{
    const QString key = id.isEmpty() ? QStringLiteral("e%1").arg(++serial) : id;
    return TransactionEntry(key, category, amount, QStringLiteral("Entry"), note, at(year, month),
                            at(year, month), false, 30);
}

TransactionCategory categoryOf(QChar c)
{
    return c == u'i' ? TransactionCategory::Income
                     : (c == u's' ? TransactionCategory::Spend : TransactionCategory::Savings);
}

// One step of a sequence, on the list as the account holds it (newest first):
//   "+i 2024-03"  a new income entry (i, s spend, v savings) at the front
//   "+w 2024-03"  a new savings withdrawal at the front
//   "-3"          deletes the entry at index 3
//   "~3 2023-12 v" edits entry 3: new date and category, same id
//   "~3 w"        edits entry 3 into a withdrawal
//   "~3 n"        edits entry 3 back to a plain note
//   "="           the same list again
//   "*"           a reload: the same values, every entry new
//   "r"           the list in reverse order
//   "0"           no entries
void step(QList<TransactionEntry> &list, const QString &command)
{
    const QStringList parts = command.split(QLatin1Char(' '));
    const QString head = parts.first();
    auto month = [](const QString &text) {
        return std::pair{text.left(4).toInt(), text.mid(5, 2).toInt()};
    };
    if (head.startsWith(u'+')) {
        const auto [y, m] = month(parts.at(1));
        const bool withdrawal = head.at(1) == u'w';
        list.prepend(entry(y, m, withdrawal ? TransactionCategory::Spend : categoryOf(head.at(1)),
                           10.25 + serial,
                           withdrawal ? QStringLiteral("Withdraw for rent") : QString()));
    } else if (head.startsWith(u'-')) {
        list.removeAt(head.mid(1).toInt());
    } else if (head.startsWith(u'~')) {
        const int i = head.mid(1).toInt();
        const TransactionEntry old = list.at(i);
        const QDate day = old.createdAt().date();
        if (parts.at(1) == QLatin1String("w") || parts.at(1) == QLatin1String("n")) {
            const bool withdrawal = parts.at(1) == QLatin1String("w");
            list[i] =
                entry(day.year(), day.month(),
                      withdrawal ? TransactionCategory::Spend : old.category(), old.amount(),
                      withdrawal ? QStringLiteral("withdraw") : QStringLiteral("plain"), old.id());
        } else {
            const auto [y, m] = month(parts.at(1));
            list[i] =
                entry(y, m, categoryOf(parts.at(2).at(0)), old.amount() + 1, old.note(), old.id());
        }
    } else if (head == QLatin1String("*")) {
        QList<TransactionEntry> fresh;
        for (const TransactionEntry &e : std::as_const(list)) {
            fresh.append(TransactionEntry(e.id(), e.category(), e.amount(), e.title(), e.note(),
                                          e.createdAt(), e.updatedAt(), e.recurring(),
                                          e.recurrenceDays()));
        }
        list = fresh;
    } else if (head == QLatin1String("r")) {
        std::reverse(list.begin(), list.end());
    } else if (head == QLatin1String("0")) {
        list.clear();
    }
    // "=": the list as it is.
}

QStringList ids(const QList<TransactionEntry> &entries)
{
    QStringList out;
    for (const TransactionEntry &e : entries) {
        out.append(e.id());
    }
    return out;
}

// Every answer of the two indexes alike: the years, and the rows and totals
// of every month of those years and of all time, under every category.
void compareAnswers(const AccountEntryIndex &kept, const AccountEntryIndex &fresh)
{
    QCOMPARE(kept.yearOptions(2030), fresh.yearOptions(2030));
    QList<AccountEntryFilter> filters;
    for (int category = -1; category <= 2; ++category) {
        AccountEntryFilter filter;
        filter.category = ledger::transactionCategoryFromIndex(category);
        filter.allTime = true;
        filters.append(filter);
        filter.allTime = false;
        for (int year : fresh.yearOptions(2030)) {
            for (int month = 1; month <= 12; ++month) {
                filter.year = year;
                filter.month = month;
                filters.append(filter);
            }
        }
    }
    for (const AccountEntryFilter &filter : std::as_const(filters)) {
        const AccountEntryIndex::Result a = kept.apply(filter);
        const AccountEntryIndex::Result b = fresh.apply(filter);
        const QString where = QStringLiteral("%1-%2 category %3 all time %4")
                                  .arg(filter.year)
                                  .arg(filter.month)
                                  .arg(filter.category ? int(*filter.category) : -1)
                                  .arg(filter.allTime);
        QVERIFY2(ids(a.entries) == ids(b.entries), qPrintable(where));
        QVERIFY2(a.totals.income == b.totals.income && a.totals.spend == b.totals.spend &&
                     a.totals.savings == b.totals.savings,
                 qPrintable(where));
    }
}

// Filters whose results are followed change by change.
QList<AccountEntryFilter> followedFilters()
{
    QList<AccountEntryFilter> filters;
    for (int category = -1; category <= 2; category += 2) {
        AccountEntryFilter filter;
        filter.category = ledger::transactionCategoryFromIndex(category);
        filter.allTime = true;
        filters.append(filter);
        filter.allTime = false;
        for (const auto &[year, month] : {std::pair{2024, 2}, {2024, 12}, {2023, 7}}) {
            filter.year = year;
            filter.month = month;
            filters.append(filter);
        }
    }
    return filters;
}

// A result after the index's change, as the page's rows follow it.
void follow(QList<TransactionEntry> &rows, const AccountEntryIndex &index,
            const AccountEntryIndex::Change &change, const AccountEntryFilter &filter)
{
    if (change.whole) {
        rows = index.apply(filter).entries;
        return;
    }
    const AccountEntryIndex::ResultChange result = index.resultChange(change, filter);
    QVERIFY(result.first + result.removed <= rows.size());
    rows.remove(result.first, result.removed);
    for (qsizetype i = 0; i < result.inserted.size(); ++i) {
        rows.insert(result.first + i, result.inserted.at(i));
    }
}

// The followed results and the totals from the rows alone, beside the fresh
// index's.
void compareFollowed(const QList<QList<TransactionEntry>> &followed, const AccountEntryIndex &kept,
                     const AccountEntryIndex &fresh)
{
    const QList<AccountEntryFilter> filters = followedFilters();
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const AccountEntryIndex::Result b = fresh.apply(filters.at(i));
        const AccountEntryTotals totals = kept.totals(filters.at(i));
        const QString where = QStringLiteral("followed filter %1").arg(i);
        QVERIFY2(ids(followed.at(i)) == ids(b.entries), qPrintable(where));
        for (qsizetype row = 0; row < b.entries.size(); ++row) {
            QVERIFY2(followed.at(i).at(row).amount() == b.entries.at(row).amount() &&
                         followed.at(i).at(row).createdAt() == b.entries.at(row).createdAt(),
                     qPrintable(where));
        }
        QVERIFY2(totals.income == b.totals.income && totals.spend == b.totals.spend &&
                     totals.savings == b.totals.savings,
                 qPrintable(where));
    }
}

} // namespace

class TestAccountEntryIndex : public QObject
{
    Q_OBJECT

private slots:
    void keptIndexAnswersAsAFreshOne_data()
    {
        QTest::addColumn<QStringList>("steps");
        // Each sequence starts from the same three years of entries.
        QTest::newRow("adds at the front") << QStringList{"+i 2024-02", "+s 2024-02", "+v 2024-01"};
        QTest::newRow("add in a year not yet listed")
            << QStringList{"+s 2026-05", "+i 2019-01", "="};
        QTest::newRow("a withdrawal adds no year") << QStringList{"+w 2027-01", "+w 2024-02"};
        QTest::newRow("deletes: front, middle, last") << QStringList{"-0", "-5", "-8", "-0", "-0"};
        QTest::newRow("delete the only entry of a year") << QStringList{"+s 2018-07", "-0"};
        QTest::newRow("edits: date, category, to another year")
            << QStringList{"~0 2024-01 s", "~4 2021-03 i", "~9 2022-11 v"};
        QTest::newRow("edit moves the last entry of a year away")
            << QStringList{"+i 2017-04", "~0 2024-02 i"};
        QTest::newRow("edit into a withdrawal and back") << QStringList{"~2 w", "~2 n", "~7 w"};
        QTest::newRow("all entries of a year become withdrawals")
            << QStringList{"+i 2016-06", "+s 2016-09", "~0 w", "~1 w", "~1 n"};
        QTest::newRow("reload, reverse, same list")
            << QStringList{"*", "=", "r", "+i 2024-02", "r", "*"};
        QTest::newRow("emptied and filled again")
            << QStringList{"0", "+s 2024-02", "+i 2023-05", "-1", "0"};
        QTest::newRow("mixed") << QStringList{
            "+i 2024-02", "-3", "~1 2023-06 v", "+w 2024-02", "~0 n",
            "-0",         "*",  "-9",           "+v 2015-01", "~0 2015-02 s"};
    }

    void keptIndexAnswersAsAFreshOne()
    {
        QFETCH(QStringList, steps);
        QList<TransactionEntry> list;
        const TransactionCategory kinds[] = {
            TransactionCategory::Income, TransactionCategory::Spend, TransactionCategory::Savings};
        for (int i = 0; i < 12; ++i) {
            list.append(entry(2024 - i / 5, 12 - i % 12, kinds[i % 3], 100.5 + i,
                              i == 6 ? QStringLiteral("WITHDRAW") : QString()));
        }
        AccountEntryIndex kept;
        kept.setEntries(list);
        QList<QList<TransactionEntry>> followed;
        for (const AccountEntryFilter &filter : followedFilters()) {
            followed.append(kept.apply(filter).entries);
        }
        for (const QString &command : std::as_const(steps)) {
            step(list, command);
            const AccountEntryIndex::Change change = kept.setEntries(list);
            for (qsizetype i = 0; i < followed.size(); ++i) {
                follow(followed[i], kept, change, followedFilters().at(i));
            }
            AccountEntryIndex fresh;
            fresh.setEntries(list);
            compareAnswers(kept, fresh);
            compareFollowed(followed, kept, fresh);
            if (QTest::currentTestFailed()) {
                qWarning("after step \"%s\"", qPrintable(command));
                return;
            }
        }
    }

    void aChangeReadsOnlyWhatItBrings()
    {
        QList<TransactionEntry> list;
        for (int i = 0; i < 1000; ++i) {
            list.append(entry(2024 - i / 400, 1 + i % 12, TransactionCategory::Spend, 1));
        }
        AccountEntryIndex index;
        index.setEntries(list);
        QCOMPARE(app::lastReadCountForTesting(index), 1000);
        index.setEntries(list);
        QCOMPARE(app::lastReadCountForTesting(index), 0);

        list.prepend(entry(2024, 2, TransactionCategory::Income, 5));
        index.setEntries(list);
        QCOMPARE(app::lastReadCountForTesting(index), 1);
        list.removeAt(500);
        index.setEntries(list);
        QCOMPARE(app::lastReadCountForTesting(index), 0);
        list[700] = entry(2021, 1, TransactionCategory::Savings, 3, {}, list.at(700).id());
        index.setEntries(list);
        QCOMPARE(app::lastReadCountForTesting(index), 1);
        QCOMPARE(index.yearOptions(2030), (QList<int>{2024, 2023, 2022, 2021}));

        // A list with nothing in common is read whole.
        step(list, QStringLiteral("*"));
        index.setEntries(list);
        QCOMPARE(app::lastReadCountForTesting(index), 1000);
    }
};

QTEST_GUILESS_MAIN(TestAccountEntryIndex)
#include "tst_account_entry_index.moc"
