// The recurring pass on account states alone: no store, no saves.
#include "ledger/records/account.h"
#include "ledger/records/account_state.h"
#include "ledger/store/recurring_pass.h"

#include <QSet>
#include <QTest>
#include <ctime>

using namespace ledger;

namespace {

Account makeAccount(const QString &id)
{
    return Account(id, "Main", "EUR", std::make_shared<AccountState>());
}

DateTime day(int y, int m, int d)
{
    return DateTime::startOfLocalDay(QDate(y, m, d));
}

qsizetype madeBy(const Account &account, const QString &title)
{
    qsizetype n = 0;
    for (const TransactionEntry &e : account.state()->transactions()) {
        n += !e.recurring() && e.title() == title;
    }
    return n;
}

} // namespace

class TestRecurringPass : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // A template from 29 March every 3 days is due on 1 and 4 April; an
    // entry made by hand on 1 April stands for that day only when category,
    // title and amount all match.
    void entryByHandTakesItsDay_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("made");

        const int spend = int(TransactionCategory::Spend);
        const int income = int(TransactionCategory::Income);
        QTest::newRow("same entry") << spend << "Rent" << 500.0 << 1;
        QTest::newRow("other title") << spend << "Rent 2" << 500.0 << 2;
        QTest::newRow("other amount") << spend << "Rent" << 500.5 << 2;
        QTest::newRow("other category") << income << "Rent" << 500.0 << 2;
    }

    void entryByHandTakesItsDay()
    {
        QFETCH(int, category);
        QFETCH(QString, title);
        QFETCH(double, amount);
        QFETCH(int, made);

        const Account a = makeAccount("a");
        a.state()->addTransaction(TransactionCategory(category), amount, title, {}, day(2026, 4, 1),
                                  false);
        a.state()->addTransaction(TransactionCategory::Spend, 500, "Rent", {}, day(2026, 3, 29),
                                  true, 3);

        QCOMPARE(RecurringPass::applyDue({a}, QDate(2026, 4, 5)), made);
        QCOMPARE(RecurringPass::applyDue({a}, QDate(2026, 4, 5)), 0);
        QList<QString> days;
        for (const TransactionEntry &e : a.state()->transactions()) {
            if (!e.recurring() && e.title() == "Rent" && e.amount() == 500 &&
                e.category() == TransactionCategory::Spend) {
                days << e.createdAt().toIsoString();
            }
        }
        std::sort(days.begin(), days.end());
        QCOMPARE(days, (QList<QString>{"2026-04-01T00:00:00.000", "2026-04-04T00:00:00.000"}));
    }

    // One run makes at most maxGeneratedPerRun entries over all accounts, in
    // list order; the next run goes on where it stopped.
    void capIsSharedByTheAccounts()
    {
        const QDate today(2026, 4, 5);
        QList<Account> accounts;
        for (int i = 0; i < 6; ++i) {
            const Account a = makeAccount(QString::number(i));
            a.state()->addTransaction(TransactionCategory::Spend, 1, "Daily", {},
                                      DateTime::startOfLocalDay(today.addDays(-400)), true, 1);
            accounts << a;
        }
        const int perTemplate = int(RecurringPass::maxIntervalsPerTemplate);
        const int cap = RecurringPass::maxGeneratedPerRun;

        QCOMPARE(RecurringPass::applyDue(accounts, today), cap);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(madeBy(accounts.at(i), "Daily"), perTemplate);
        }
        QCOMPARE(madeBy(accounts.at(5), "Daily"), cap - 5 * perTemplate);

        QCOMPARE(RecurringPass::applyDue(accounts, today), 6 * perTemplate - cap);
        QCOMPARE(madeBy(accounts.at(5), "Daily"), perTemplate);
        QCOMPARE(RecurringPass::applyDue(accounts, today), 0);
    }

    // Two devices holding one template make the same occurrence under the
    // same id, whatever their time zones, so a merge sees one entry; the id
    // is decimal and beyond every id made from the clock.
    void occurrenceIdsAreSharedAndApart()
    {
        const Account here = makeAccount("a");
        const QString templateId = here.state()->addTransaction(
            TransactionCategory::Spend, 500, "Rent", {}, day(2026, 3, 1), true, 30);
        QCOMPARE(RecurringPass::applyDue({here}, QDate(2026, 4, 5)), 1);
        const TransactionEntry made = here.state()->transactions().first();
        QCOMPARE(made.id(), RecurringPass::occurrenceId(templateId, QDate(2026, 3, 31)));

        // The other device, in another time zone, from the same template.
        qputenv("TZ", "America/Los_Angeles");
        tzset();
        const Account there = makeAccount("a");
        there.state()->loadTransactions({TransactionEntry(
            templateId, TransactionCategory::Spend, 500, "Rent", {},
            DateTime::startOfLocalDay(QDate(2026, 3, 1)), DateTime::now(), true, 30)});
        QCOMPARE(RecurringPass::applyDue({there}, QDate(2026, 4, 5)), 1);
        QCOMPARE(there.state()->transactions().first().id(), made.id());
        qputenv("TZ", "Europe/Berlin");
        tzset();

        bool ok = false;
        const qint64 value = made.id().toLongLong(&ok);
        QVERIFY(ok);
        QVERIFY(value >= RecurringPass::firstOccurrenceId);
        // No clock reaches it: beyond the microseconds of the year 9999.
        QVERIFY(value / 1000 >
                QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC).toMSecsSinceEpoch());
        QVERIFY(RecurringPass::occurrenceId(templateId, QDate(2026, 4, 30)) != made.id());
        QVERIFY(RecurringPass::occurrenceId(templateId + "1", QDate(2026, 3, 31)) != made.id());

        // An occurrence whose id is taken (one edited since) gets a fresh id:
        // never two entries with one id.
        const Account edited = makeAccount("b");
        edited.state()->loadTransactions(
            {TransactionEntry(made.id(), TransactionCategory::Spend, 450, "Rent (less)", {},
                              day(2026, 3, 31), DateTime::now(), false, 30),
             TransactionEntry(templateId, TransactionCategory::Spend, 500, "Rent", {},
                              day(2026, 3, 1), DateTime::now(), true, 30)});
        QCOMPARE(RecurringPass::applyDue({edited}, QDate(2026, 4, 5)), 1);
        QSet<QString> ids;
        for (const TransactionEntry &e : edited.state()->transactions()) {
            ids.insert(e.id());
        }
        QCOMPARE(ids.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestRecurringPass)
#include "tst_recurring_pass.moc"
