// The account page: filters and totals (withdrawals left out), year choices
// and the effective year, and the flows behind taps, the add button and the
// options dialog, all through the store.
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/pages/account_page_model.h"
#include "accounts/widgets/entries_list_model.h"
#include "counting_sponsored.h"
#include "entry_values.h"
#include "fixture/screen_fixture.h"
#include "flow_runner.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/message_area.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"
#include "scripted_dialog_host.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

using app::AccountPageModel;
using ledger::AccountsStore;
using ledger::DateTime;
using ledger::TransactionCategory;

namespace {

// Noon local time keeps an entry on its day, and so in its month and year, under any shift of less
// than twelve hours. That matters for dates at a month's edge such as 1 February.
DateTime at(int y, int m, int d)
{
    return DateTime::fromQDateTime(QDateTime(QDate(y, m, d), QTime(12, 0)));
}

// Amounts are positive for each category; the category alone says whether money came in or went
// out. The texts are UTF-8 and not owned, so they must be literals or outlive the row.
struct Row
{
    DateTime date;
    TransactionCategory category;
    double amount;
    const char *title;
    const char *note;
};

} // namespace

// Each test builds its own Page with its own store, so the tests do not depend on their order.
class TestAccountPage : public QObject
{
    Q_OBJECT

    // The fixture's clock stands at 20 February 2024.
    struct Page
    {
        // Members are initialised in declaration order, and the fixture's initialiser uses both
        // sponsored and dialogs, so these two have to stay above it.
        std::shared_ptr<testsupport::CountingSponsored> sponsored =
            std::make_shared<testsupport::CountingSponsored>();
        // The pointer is kept here after the fixture has taken it, so that a test can queue
        // answers before a flow starts and read the recorded calls afterwards.
        testsupport::ScriptedDialogHost *dialogs = new testsupport::ScriptedDialogHost;
        screens::ScreenFixture fixture{QStringLiteral("empty"),
                                       screens::ScreenFixture::defaultNow(), dialogs, sponsored};
        QString id;
        // Declared last so that it is destroyed first, while the services it was given still
        // exist.
        AccountPageModel model;

        // Fills the store first and connects the model last, so the page opens on a complete
        // account. The services are set before the account id, the same order as for the other
        // models built in these tests.
        explicit Page(const QList<Row> &rows)
        {
            AccountsStore &store = fixture.store();
            id = ledger::waitForTask(
                     store.createAccount(QStringLiteral("Books"), QStringLiteral("EUR")))
                     .id();
            // Oldest first: each new entry goes to the front, so the list
            // ends newest first as the app builds it.
            QList<Row> ordered = rows;
            // The sort is stable, so rows with equal dates keep their given order, and the one
            // listed later ends up in front of the other. For mixed() the entry of May 2021 is
            // stored first and that of 18 February 2024 last.
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const Row &a, const Row &b) { return a.date < b.date; });
            for (const Row &r : ordered) {
                AccountsStore::EntryValues v;
                v.category = r.category;
                v.amount = r.amount;
                v.title = QString::fromUtf8(r.title);
                v.note = QString::fromUtf8(r.note);
                v.date = r.date;
                // Waits for each entry, so that they are stored one after another in the sorted
                // order.
                ledger::waitForTask(store.addTransaction(id, v));
            }
            model.setServices(&fixture.services());
            model.setAccountId(id);
        }

        // The titles as the page shows them, in row order, after the filters and without
        // withdrawals.
        QStringList titles()
        {
            QStringList list;
            for (const auto &e : model.entries()->entries()) {
                list.append(e.title());
            }
            return list;
        }
        // Searches the account's state and not the page, so it also finds entries the filters
        // hide, such as "Gift" of January while February is shown. The state is looked up on each
        // call and not kept, since a store change may replace it. The first match wins, and an
        // empty string means there is none.
        QString entryId(const QString &title)
        {
            for (const auto &e : fixture.providers().accountState(id).transactions()) {
                if (e.title() == title) {
                    return e.id();
                }
            }
            return {};
        }
        // The index in the filtered list, which is what tapEntry and entryAt expect; -1 if the
        // title is not shown.
        int rowOf(const QString &title) { return int(titles().indexOf(title)); }
    };

    // Entries over four years, with titles that are all different because the tests look entries
    // up by title. They are listed out of date order, so the sorting in Page has work to do.
    static QList<Row> mixed()
    {
        using C = TransactionCategory;
        // The two Spend entries with the notes "WithDraw: trip" and "withdraw: car" count as
        // withdrawals, whatever the case of the letters. "Refund" is an Income whose note starts
        // with "withdrawn", and it stays in the lists and totals. 2021 has nothing but a
        // withdrawal, which the year tests rely on.
        return {
            {at(2024, 2, 10), C::Income, 1000, "Pay", ""},
            {at(2024, 2, 12), C::Spend, 200, "Shop", ""},
            {at(2024, 2, 15), C::Savings, 300, "Put by", ""},
            {at(2024, 2, 18), C::Spend, 50, "Savings Withdrawal", "WithDraw: trip"},
            {at(2024, 1, 5), C::Income, 500, "Gift", ""},
            {at(2023, 7, 4), C::Spend, 70, "Fuel", ""},
            {at(2022, 3, 3), C::Savings, 40, "Jar", ""},
            {at(2021, 5, 5), C::Spend, 99, "Old withdrawal", "withdraw: car"},
            {at(2024, 2, 1), C::Income, 25, "Refund", "withdrawn from shop"},
        };
    }

private slots:
    void filtersAndTotals_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        // -1 stands for all categories, 0 for income, 1 for spend and 2 for savings.
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("allTime");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        // In the order income, spend, savings.
        QTest::addColumn<QList<double>>("totals");

        // Income is 1000 + 25 = 1025. The 50 of 18 February is a withdrawal and is missing from
        // both the list and the spend total of 200.
        QTest::newRow("this month, all categories")
            << 2024 << 2 << -1 << false << "Totals for February 2024"
            << QStringList{"Put by", "Shop", "Pay", "Refund"} << QList<double>{1025, 200, 300};
        // The category narrows the totals as well as the list, so the income of 1025 shows as 0
        // here.
        QTest::newRow("spend only") << 2024 << 2 << 1 << false << "Totals for February 2024"
                                    << QStringList{"Shop"} << QList<double>{0, 200, 0};
        QTest::newRow("savings only: income and spend show 0")
            << 2024 << 2 << 2 << false << "Totals for February 2024" << QStringList{"Put by"}
            << QList<double>{0, 0, 300};
        QTest::newRow("another month") << 2024 << 1 << -1 << false << "Totals for January 2024"
                                       << QStringList{"Gift"} << QList<double>{500, 0, 0};
        QTest::newRow("an earlier year") << 2023 << 7 << -1 << false << "Totals for July 2023"
                                         << QStringList{"Fuel"} << QList<double>{0, 70, 0};
        // Year and month no longer matter: income is 1000 + 500 + 25 = 1525, spend 200 + 70 = 270
        // and savings 300 + 40 = 340. The withdrawals of 50 and 99 stay out here too.
        QTest::newRow("all time") << 2024 << 2 << -1 << true << "All Time Totals"
                                  << QStringList{"Put by", "Shop", "Pay", "Refund",
                                                 "Gift",   "Fuel", "Jar"}
                                  << QList<double>{1525, 270, 340};
        QTest::newRow("all time, spend") << 2024 << 2 << 1 << true << "All Time Totals"
                                         << QStringList{"Shop", "Fuel"} << QList<double>{0, 270, 0};
        // 2021 is not among the year choices, so the page falls back to 2024 but keeps the
        // selected month. May 2024 has no entries, hence the empty list and the zeros.
        QTest::newRow("a year only withdrawals had: the newest year instead")
            << 2021 << 5 << -1 << false << "Totals for May 2024" << QStringList{}
            << QList<double>{0, 0, 0};
    }
    void filtersAndTotals()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, category);
        QFETCH(bool, allTime);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        QFETCH(QList<double>, totals);

        Page p(mixed());
        p.model.setSelectedYear(year);
        p.model.setSelectedMonth(month);
        p.model.setSelectedCategory(category);
        p.model.setAllTime(allTime);
        QCOMPARE(p.model.totalsTitle(), title);
        QCOMPARE(p.titles(), entries);
        QCOMPARE(p.model.entries()->rowCount(), entries.size());
        // QCOMPARE allows doubles a small relative difference, but an expected 0 has to be met
        // exactly.
        QCOMPARE(p.model.totalIncome(), totals[0]);
        QCOMPARE(p.model.totalSpend(), totals[1]);
        QCOMPARE(p.model.totalSavings(), totals[2]);
        QCOMPARE(p.model.modeText(),
                 allTime ? QStringLiteral("All Time") : QStringLiteral("Monthly"));
        QCOMPARE(p.model.entries()->currency(), QStringLiteral("EUR"));
    }

    // Adds, edits in place and out of the month, an entry turned into a
    // withdrawal and deletes through the store: after each, the open page
    // shows what a page opened afresh shows, its rows moved one by one.
    void rowsFollowAChangeAsAFreshPageShowsThem_data()
    {
        QTest::addColumn<bool>("allTime");
        QTest::addColumn<int>("category");
        QTest::newRow("February 2024") << false << -1;
        QTest::newRow("February 2024, spend") << false << 1;
        QTest::newRow("all time") << true << -1;
        QTest::newRow("all time, income") << true << 0;
    }

    void rowsFollowAChangeAsAFreshPageShowsThem()
    {
        QFETCH(bool, allTime);
        QFETCH(int, category);
        Page p(mixed());
        p.model.setAllTime(allTime);
        p.model.setSelectedCategory(category);
        // Created after the filters are set, so a reset caused by setting them is not counted.
        // From here on the model must insert, remove and change single rows, as a reset would make
        // a view rebuild all its rows.
        QSignalSpy resets(p.model.entries(), &QAbstractItemModel::modelReset);
        AccountsStore &store = p.fixture.store();
        const auto values = [](TransactionCategory c, double amount, const char *title,
                               const char *note, const DateTime &date) {
            AccountsStore::EntryValues v;
            v.category = c;
            v.amount = amount;
            v.title = QString::fromUtf8(title);
            v.note = QString::fromUtf8(note);
            v.date = date;
            return v;
        };
        // Looks the entry up by title when the change runs, not when the list is built. Each edit
        // keeps its title, so a later step can find the same entry again.
        const auto edit = [&](const char *title, const AccountsStore::EntryValues &v) {
            ledger::waitForTask(
                store.updateTransaction(p.id, p.entryId(QString::fromUtf8(title)), v));
        };
        using C = TransactionCategory;
        // The steps build on one another and run in this order on one account: "Shop" is first
        // edited within February and then moved to July 2023. The lambdas capture by reference and
        // run only in the loop below, while everything they use is still in scope.
        const QList<std::pair<const char *, std::function<void()>>> changes = {
            {"add in the month",
             [&] {
                 (void)ledger::waitForTask(store.addTransaction(
                     p.id, values(C::Income, 80.1, "Bonus", "", at(2024, 2, 19))));
             }},
            {"add in another year",
             [&] {
                 (void)ledger::waitForTask(store.addTransaction(
                     p.id, values(C::Spend, 33.3, "Boots", "", at(2019, 4, 2))));
             }},
            {"edit in place",
             [&] { edit("Shop", values(C::Spend, 210.7, "Shop", "more", at(2024, 2, 12))); }},
            {"edit out of the month",
             [&] { edit("Shop", values(C::Spend, 210.7, "Shop", "", at(2023, 7, 1))); }},
            {"edit into a withdrawal",
             [&] { edit("Gift", values(C::Spend, 500, "Gift", "withdraw", at(2024, 1, 5))); }},
            {"delete",
             [&] {
                 // There is no task to wait for here, and the loop compares right after the call,
                 // so the deletion has to show on the page by the time it returns.
                 p.fixture.providers().accountState(p.id).deleteTransaction(
                     p.entryId(QStringLiteral("Pay")));
             }},
            {"delete a year's only entry",
             [&] {
                 p.fixture.providers().accountState(p.id).deleteTransaction(
                     p.entryId(QStringLiteral("Jar")));
             }},
        };
        // Turns each row into one string of id, title, note and amount, so that order and content
        // are compared together. Dates and categories are not part of it; a wrong one shows only
        // if it changes the order, the rows or the totals.
        const auto shown = [](const AccountPageModel &page) {
            QStringList rows;
            for (const auto &e : page.entries()->entries()) {
                rows.append(
                    QStringLiteral("%1 %2 %3 %4").arg(e.id(), e.title(), e.note()).arg(e.amount()));
            }
            return rows;
        };
        for (const auto &[name, change] : changes) {
            // Read before the change, as the expected number of signals depends on whether the row
            // count moves. An edit in place keeps the count and must not signal, while an entry
            // added to the shown month must signal once.
            const int rowsBefore = p.model.entries()->rowCount();
            QSignalSpy counts(p.model.entries(), &app::EntriesListModel::countChanged);
            change();
            // Built after the change, so it works everything out from the store as it now stands.
            // It gets the same filters as the open page; neither page sets a year or month, so
            // both start from the clock's February 2024.
            AccountPageModel fresh;
            fresh.setServices(&p.fixture.services());
            fresh.setAccountId(p.id);
            fresh.setAllTime(allTime);
            fresh.setSelectedCategory(category);
            // The name of the change is the failure message, since all steps run within one data
            // row.
            QVERIFY2(shown(p.model) == shown(fresh), name);
            // The count QML binds to is told when it moves.
            QVERIFY2(counts.count() == (p.model.entries()->rowCount() != rowsBefore ? 1 : 0), name);
            // Compared with == and so without tolerance: the open page must reach the very same
            // doubles as the fresh one. Amounts such as 80.1 and 33.3 have no exact binary form,
            // so a total kept by adding and subtracting could differ in its last digits.
            QVERIFY2(p.model.totalIncome() == fresh.totalIncome() &&
                         p.model.totalSpend() == fresh.totalSpend() &&
                         p.model.totalSavings() == fresh.totalSavings(),
                     name);
            // "Boots" brings in the year 2019, and deleting "Jar" takes 2022 away, so the choices
            // have to follow the changes even when the shown rows stay the same.
            QVERIFY2(p.model.yearOptions() == fresh.yearOptions(), name);
            QVERIFY2(p.model.effectiveYear() == fresh.effectiveYear(), name);
        }
        // Checked once after the loop, so it covers all the changes together.
        QCOMPARE(resets.count(), 0);
    }

    void yearChoicesNewestFirstWithoutWithdrawals()
    {
        Page p(mixed());
        // 2021 is left out because its only entry is a withdrawal.
        QCOMPARE(p.model.yearOptions(), (QList<int>{2024, 2023, 2022}));
        p.model.setSelectedYear(2022);
        const QVariantList years = p.model.yearChoices();
        QStringList texts;
        for (const QVariant &c : years) {
            texts.append(c.toMap().value(QStringLiteral("text")).toString());
        }
        // The effective year first, then the others newest first.
        QCOMPARE(texts, (QStringList{"2022", "2024", "2023"}));

        // The selected month first, then the other eleven in calendar order.
        p.model.setSelectedMonth(3);
        const QVariantList months = p.model.monthChoices();
        QCOMPARE(months.size(), 12);
        QCOMPARE(months[0].toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("March"));
        QCOMPARE(months[1].toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("January"));
        QCOMPARE(months[2].toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("February"));
        QCOMPARE(months[3].toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("April"));

        // The same rule as for months: the selected category, savings, moves to the front and the
        // others keep the order All, Income, Spend.
        p.model.setSelectedCategory(2);
        QStringList categories;
        for (const QVariant &c : p.model.categoryChoices()) {
            categories.append(c.toMap().value(QStringLiteral("text")).toString());
        }
        QCOMPARE(categories, (QStringList{"Savings", "All", "Income", "Spend"}));
    }

    void anEmptyAccount()
    {
        Page p({});
        // Without entries there is no newest year to fall back to, so the clock's year is used and
        // is also the only choice.
        QCOMPARE(p.model.totalsTitle(), QStringLiteral("Totals for February 2024"));
        QCOMPARE(p.model.yearOptions(), QList<int>{2024});
        QCOMPARE(p.model.entries()->rowCount(), 0);
        QCOMPARE(p.model.totalIncome() + p.model.totalSpend() + p.model.totalSavings(), 0.0);
        // Runs what the page may have put off until after the frame; the selected year must stay
        // at 2024.
        p.fixture.clock().runFrame();
        QCOMPARE(p.model.selectedYear(), 2024);
    }

    void theSelectedYearMovesToTheNewestAfterTheFrame()
    {
        // Both entries lie before the clock's year, so the selected 2024 is not a year the account
        // can show.
        Page p({{at(2022, 2, 3), TransactionCategory::Spend, 12, "Old", ""},
                {at(2021, 6, 3), TransactionCategory::Income, 8, "Older", ""}});
        // Shown at once with the effective year, moved after the frame.
        QCOMPARE(p.model.selectedYear(), 2024);
        // The effective year is worked out at once from the entries, so the title and the list are
        // right while the selected year still lags behind.
        QCOMPARE(p.model.effectiveYear(), 2022);
        QCOMPARE(p.model.totalsTitle(), QStringLiteral("Totals for February 2022"));
        QCOMPARE(p.titles(), QStringList{"Old"});
        p.fixture.clock().runFrame();
        QCOMPARE(p.model.selectedYear(), 2022);
        // Only the year moves; the month stays at the clock's February.
        QCOMPARE(p.model.selectedMonth(), 2);

        // The year's last entry goes: the newest remaining year takes over.
        p.fixture.providers().accountState(p.id).deleteTransaction(
            p.entryId(QStringLiteral("Old")));
        // The same two steps again: the effective year drops from 2022 to 2021 with the deletion,
        // and the selected year follows with the next frame.
        QCOMPARE(p.model.effectiveYear(), 2021);
        p.fixture.clock().runFrame();
        QCOMPARE(p.model.selectedYear(), 2021);
    }

    void addsThroughTheEditorAndTheStore()
    {
        Page p(mixed());
        // The answer has to be queued before addEntry, because the flow takes it when it opens the
        // dialog.
        p.dialogs->answer(testsupport::entryValues(TransactionCategory::Income, 12.5, "Tip", "cash",
                                                   "2024-02-19T00:00:00", true, 7));
        p.model.addEntry();
        QTRY_VERIFY_WITH_TIMEOUT(p.titles().contains(QStringLiteral("Tip")), 5000);
        QCOMPARE(p.dialogs->components(), QStringList{"TransactionDialog"});
        const auto request = p.dialogs->calls().first();
        QCOMPARE(request.properties.value("accountId").toString(), p.id);
        // An empty entry id means that the editor opens for a new entry.
        QCOMPARE(request.properties.value("entryId").toString(), QString());
        const auto entry = p.model.entries()->entryAt(p.rowOf(QStringLiteral("Tip")));
        QVERIFY(entry);
        QCOMPARE(entry->amount(), 12.5);
        QCOMPARE(entry->note(), QStringLiteral("cash"));
        QCOMPARE(entry->category(), TransactionCategory::Income);
        // The entry is dated by the editor's answer, 19 February, and not by the clock, which
        // stands at the 20th.
        QCOMPARE(entry->createdAt().date(), QDate(2024, 2, 19));
        QVERIFY(entry->recurring());
        QCOMPARE(entry->recurrenceDays(), 7);
        // The 1025 of February plus 12.5.
        QCOMPARE(p.model.totalIncome(), 1037.5);
        QCOMPARE(p.sponsored->firstInteractionCalls, 1);

        // Cancelled: nothing stored, nothing asked.
        const int count = int(p.fixture.providers().accountState(p.id).transactions().size());
        // No answer is queued, so the dialog ends without values. The test runs the flow itself to
        // its end, because a change that must not happen cannot be polled for.
        QVERIFY(testsupport::runFlowToEnd(p.model.addFlow()));
        QCOMPARE(p.fixture.providers().accountState(p.id).transactions().size(), count);
        QCOMPARE(p.sponsored->firstInteractionCalls, 1);
    }

    void editsThroughTheOptions()
    {
        Page p(mixed());
        const QString shopId = p.entryId(QStringLiteral("Shop"));
        // Answers are used in the order they were queued: "edit" goes to the options dialog and
        // the values go to the editor that follows.
        p.dialogs->answer(QStringLiteral("edit"));
        p.dialogs->answer(testsupport::entryValues(TransactionCategory::Spend, 250.0, "Shop",
                                                   "more", "2024-02-12T12:00:00"));
        p.model.tapEntry(p.rowOf(QStringLiteral("Shop")));
        QTRY_COMPARE_WITH_TIMEOUT(p.model.totalSpend(), 250.0, 5000);
        QCOMPARE(p.dialogs->components(),
                 (QStringList{"TransactionOptionsDialog", "TransactionDialog"}));
        // The second call is the editor, which this time gets the id of the tapped entry.
        QCOMPARE(p.dialogs->calls().at(1).properties.value("entryId").toString(), shopId);
        const auto entry = p.model.entries()->entryAt(p.rowOf(QStringLiteral("Shop")));
        QVERIFY(entry);
        // The id is unchanged, so the edit has updated the entry and not replaced it with a new
        // one.
        QCOMPARE(entry->id(), shopId);
        QCOMPARE(entry->note(), QStringLiteral("more"));
        // The answer gives no interval for recurrence, and the stored entry then holds 30 days.
        QCOMPARE(entry->recurrenceDays(), 30);
        // Editing through the options counts two interactions, where adding an entry counted one.
        QCOMPARE(p.sponsored->firstInteractionCalls, 2);
    }

    void deletesAfterTheConfirmation()
    {
        Page p(mixed());
        p.dialogs->answer(QStringLiteral("delete"));
        p.dialogs->answer(false); // "Cancel"
        p.model.tapEntry(p.rowOf(QStringLiteral("Pay")));
        // Waits until the confirmation has been asked for as well, since before that the entry
        // would still be there in any case.
        QTRY_COMPARE_WITH_TIMEOUT(p.dialogs->calls().size(), 2, 5000);
        QCOMPARE(p.dialogs->calls().at(1).kind, app::DialogKind::ConfirmDelete);
        QCOMPARE(p.dialogs->calls().at(1).properties.value("message").toString(),
                 QStringLiteral("This will permanently delete the transaction. Continue?"));
        QCOMPARE(p.dialogs->calls().at(1).properties.value("title").toString(),
                 QStringLiteral("Confirm Delete"));
        QVERIFY(p.titles().contains(QStringLiteral("Pay")));

        p.dialogs->answer(QStringLiteral("delete"));
        p.dialogs->answer(true);
        p.model.tapEntry(p.rowOf(QStringLiteral("Pay")));
        QTRY_VERIFY_WITH_TIMEOUT(!p.titles().contains(QStringLiteral("Pay")), 5000);
        // Only the 25 of "Refund" is left of February's income.
        QCOMPARE(p.model.totalIncome(), 25.0);
        // Looks in the account's state, so the entry is really deleted and not just hidden by a
        // filter.
        QVERIFY(p.entryId(QStringLiteral("Pay")).isEmpty());

        // Options dismissed: nothing happens.
        const int calls = int(p.dialogs->calls().size());
        // No answer is queued for this tap. Exactly one more call means that the options opened
        // and no confirmation followed.
        p.model.tapEntry(0);
        QTRY_COMPARE_WITH_TIMEOUT(p.dialogs->calls().size(), calls + 1, 5000);
        // "Put by", "Shop" and "Refund" remain of February.
        QCOMPARE(p.titles().size(), 3);
    }

    void aTapDuringAStoreChangeNeverReachesAGoneState()
    {
        Page p(mixed());
        // The next dialog stays open until release() is called, which leaves the flow suspended
        // while the store changes under it.
        p.dialogs->holdNext();
        p.model.tapEntry(p.rowOf(QStringLiteral("Shop")));
        QVERIFY(p.dialogs->holding());
        // The account goes while the options are open.
        ledger::waitForTask(p.fixture.store().deleteAccount(p.id));
        // The page notices the loss at once, with the dialog still open: the account is no longer
        // found and its rows are gone.
        QVERIFY(!p.model.found());
        QCOMPARE(p.model.entries()->rowCount(), 0);
        // Queued before release(), because the flow goes on from there and asks for the
        // confirmation next.
        p.dialogs->answer(true); // the confirmation
        p.dialogs->release(QStringLiteral("delete"));
        // The flow still asks for the confirmation, the second call, and the confirmed delete then
        // has to cope with an account that no longer exists.
        QTRY_COMPARE_WITH_TIMEOUT(p.dialogs->calls().size(), 2, 5000);
        QVERIFY(!p.model.found());

        // An import replaces every state while the editor is open.
        Page q(mixed());
        // Exported before the tap, so the import below brings back the same account and entries in
        // new state objects.
        const QString exported = q.fixture.store().exportAccounts();
        // "Edit", and the editor stays open.
        q.dialogs->answerWith([&q](const app::DialogRequest &) {
            // Asked for while the options are being answered, so that it applies to the next
            // dialog, the editor. Called before the tap, it would hold the options instead.
            q.dialogs->holdNext();
            return QVariant(QStringLiteral("edit"));
        });
        q.model.tapEntry(q.rowOf(QStringLiteral("Shop")));
        QTRY_VERIFY_WITH_TIMEOUT(q.dialogs->holding(), 5000);
        ledger::waitForTask(q.fixture.store().importAccounts(exported));
        q.dialogs->release(testsupport::entryValues(TransactionCategory::Spend, 5.0, "Shop", "",
                                                    "2024-02-12T12:00:00"));
        // The edit has to land in the imported account, where "Shop" goes from 200 to 5. The flow
        // therefore must find its account again after the dialog and not use the state it started
        // with.
        QTRY_COMPARE_WITH_TIMEOUT(q.model.totalSpend(), 5.0, 5000);
    }

    void pageGoneWhileTheEditorIsOpen()
    {
        Page p(mixed());
        // A second model on the same account, created on the heap so that it can be deleted in the
        // middle of its flow while p lives on to show what the store holds.
        auto *model = new AccountPageModel;
        model->setServices(&p.fixture.services());
        model->setAccountId(p.id);
        p.dialogs->holdNext();
        model->addEntry();
        QVERIFY(p.dialogs->holding());
        // The flow is still waiting for the editor at this point, so when it resumes it must not
        // touch the model it was started from.
        delete model;
        // Counted before the release, so that an entry added by the resumed flow would show as a
        // difference.
        const int count = int(p.fixture.providers().accountState(p.id).transactions().size());
        p.dialogs->release(testsupport::entryValues(TransactionCategory::Income, 1.0, "", "",
                                                    "2024-02-12T12:00:00"));
        // The host resumes the flow at once; it ended without a store call.
        QCOMPARE(p.fixture.providers().accountState(p.id).transactions().size(), count);
    }

    void recurringButtonPushesTheLog()
    {
        Page p(mixed());
        // The push happens within the call, so the stack can be read right after it without
        // waiting.
        p.model.openRecurringLog();
        const auto &stack = p.fixture.services().navigator()->stack();
        QCOMPARE(stack.last().component, QStringLiteral("RecurringLogPage"));
        QCOMPARE(stack.last().properties.value("accountId").toString(), p.id);
    }
};

// As the test class is defined in this .cpp, its moc output is included below it; the signals,
// slots and data functions are found through that code.
QTEST_MAIN(TestAccountPage)
#include "tst_account_page.moc"
