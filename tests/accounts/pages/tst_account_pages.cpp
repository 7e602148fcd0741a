// The analytics, calendar and savings pages: what each page counts, their
// texts, the chart, the calendar grid and the savings flows.
#include "accounts/dialogs/dialog_answers.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/pages/analytics_view_model.h"
#include "accounts/pages/calendar_view_model.h"
#include "accounts/pages/pie_chart_item.h"
#include "accounts/pages/savings_ledger_view_model.h"
#include "accounts/util/metric_colors.h"
#include "accounts/widgets/entries_list_model.h"
#include "counting_sponsored.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "kit/screen/sponsored_content.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"
#include "platform/preference_store.h"
#include "scripted_dialog_host.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

using ledger::DateTime;
using ledger::TransactionCategory;
using ledger::TransactionEntry;

namespace {

// The time defaults to 10:00, so callers that only care about the day can leave it out. Tests
// about ordering or time texts pass the hour and minute.
DateTime at(int y, int mo, int d, int h = 10, int mi = 0)
{
    return DateTime::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi)));
}

// Builds an entry whose creation time is passed twice, so it starts out with equal created and
// updated times. That is what lets the edit test notice a changed update time.
TransactionEntry entry(TransactionCategory category, double amount, const QString &title,
                       const QString &note, DateTime created)
{
    // The counter lives as long as the process, so ids never repeat between entries, even across
    // tests. Two calls of rulesFixture() therefore give equal-looking entries with different ids;
    // a test that looks an entry up must keep the object it put in.
    static int next = 1;
    return TransactionEntry(QString::number(next++), category, amount, title, note, created,
                            created, false, 30);
}

// One account with entries, the services around it, a scripted dialog host
// and counted sponsored-content asks.
struct Ledger
{
    // Declared ahead of the fixture, as is the ads counter, because members are initialised in
    // declaration order and the fixture's constructor receives both. Moved below it, they would be
    // handed over uninitialised.
    testsupport::ScriptedDialogHost *dialogs = new testsupport::ScriptedDialogHost;
    // Asked for an ad, it shows none.
    std::shared_ptr<testsupport::CountingSponsored> ads =
        std::make_shared<testsupport::CountingSponsored>(false);
    // Brings the store, the services, the settable clock and the preference file that the tests
    // reach through it.
    screens::ScreenFixture fixture;
    QString id;

    // The default time makes 20 February 2024 today. The expected titles, year lists, today cell
    // and scroll offsets below rest on that date, so changing it breaks many of them at once.
    explicit Ledger(const QList<TransactionEntry> &entries = {},
                    DateTime now = at(2024, 2, 20, 10, 0))
        : fixture(QStringLiteral("empty"), now, dialogs, ads)
    {
        // Waits until the account exists, because state() and attach() look it up by this id. The
        // USD currency is what gives the "$" in the expected amounts.
        id = ledger::waitForTask(
                 fixture.store().createAccount(QStringLiteral("Test"), QStringLiteral("USD")))
                 .id();
        if (!entries.isEmpty()) {
            state().loadTransactions(entries);
        }
    }
    // The chart style is written on a worker when an analytics model goes.
    ~Ledger() { QThreadPool::globalInstance()->waitForDone(); }
    // Looks the account up on each call and dereferences the result unchecked, so it may only be
    // used while the account exists. Tests that delete the account ask the store directly
    // afterwards.
    ledger::AccountState &state() { return *fixture.store().byId(id)->state(); }
    // Gives a page model its services first and then the account to show. Models are declared
    // after the Ledger in each test, so they are destroyed before it, and any write they start on
    // going is already queued when ~Ledger waits for the pool.
    template<typename Model> void attach(Model &model)
    {
        model.setServices(&fixture.services());
        model.setAccountId(id);
    }
    // Returns a copy of the entry as it is now, or nullopt once it has been removed, so a test can
    // compare the state before and after a flow.
    std::optional<TransactionEntry> find(const QString &entryId)
    {
        for (const auto &e : state().transactions()) {
            if (e.id() == entryId) {
                return e;
            }
        }
        return std::nullopt;
    }
};

// About ten entries that tell the pages' withdrawal and deposit rules apart.
QList<TransactionEntry> rulesFixture()
{
    // The order matters: pagesApplyTheirOwnRules picks entries by their position here, and the
    // totals test relies on the exact amounts and dates. New entries belong at the end, and the
    // totals then need recounting. The last entry lies in 2023, so it shows up in all-time sums
    // but not in those of February 2024.
    return {
        entry(TransactionCategory::Spend, 40, "Withdraw cash", "", at(2024, 2, 3)),
        entry(TransactionCategory::Spend, 250, "SAVINGS WITHDRAWAL", "withdraw: trip",
              at(2024, 2, 4)),
        entry(TransactionCategory::Spend, 30, "Savings Withdrawal ", "withdraw: x", at(2024, 2, 5)),
        entry(TransactionCategory::Income, 200, "Deposit", "", at(2024, 2, 6)),
        entry(TransactionCategory::Income, 75, "Refund", "bank deposit", at(2024, 2, 7)),
        entry(TransactionCategory::Savings, 1000, "Emergency fund", "", at(2024, 2, 8)),
        entry(TransactionCategory::Spend, 60, "Groceries", "", at(2024, 2, 9)),
        entry(TransactionCategory::Income, 3000, "Salary", "", at(2024, 2, 10)),
        entry(TransactionCategory::Spend, 20, "ATM", "Withdraw for rent", at(2024, 2, 11)),
        entry(TransactionCategory::Income, 500, "Bonus", "", at(2023, 12, 15)),
    };
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row that its
// "_data" partner adds. Tests that need an account build their own Ledger, so they don't depend on
// what an earlier one left in the store.
class TestAccountPages : public QObject
{
    Q_OBJECT

private slots:
    void pagesApplyTheirOwnRules_data();
    void pagesApplyTheirOwnRules();
    void pageTotalsOfTheRulesFixture();

    void yearOptions();
    void selectedYearNoLongerOfferedFollowsAfterAFrame();
    void dropDownsAndToggle();
    void shareTexts_data();
    void shareTexts();
    void chartSections();
    void negativeValuesNeverSkewTheShares_data();
    void negativeValuesNeverSkewTheShares();
    void chartGeometry_data();
    void chartGeometry();
    void chartIndexPreference_data();
    void chartIndexPreference();
    void chartIndexWrittenWhenThePageGoes();
    void pieAndRingPaintedIntoAnImage();

    void calendarCells();
    void monthStepping_data();
    void monthStepping();
    void timesOfDay_data();
    void timesOfDay();
    void dailyTotalsAreWholeNumbersAndLive();
    void autoScrollOffset();
    void autoScrollOncePerMonthShown();
    void dayDialogListsTheDayNewestFirst();

    void savingsParsing_data();
    void savingsParsing();
    void editPrefill_data();
    void editPrefill();
    void withdrawAddsASpendEntry();
    void withdrawalsMayExceedTheBalance();
    void editKeepsIdTitleAndDate();
    void deleteAsksAndRemoves();
    void flowsEndQuietlyWhenTheAccountVanished_data();
    void flowsEndQuietlyWhenTheAccountVanished();
    void entryColorRuleOverOverrideAndCategory();
};

// ---- what each page counts ----

void TestAccountPages::pagesApplyTheirOwnRules_data()
{
    // An index into rulesFixture(), not a copy of the entry, so the rows below must stay in step
    // with that list.
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("onCalendar");
    QTest::addColumn<QString>("savingsClass"); // "", "deposit", "withdrawal"
    // What analytics counts for the entry alone: income, spend, savings.
    QTest::addColumn<app::analytics::PeriodSums>("analytics");

    using Sums = app::analytics::PeriodSums;
    QTest::newRow("spend titled Withdraw cash") << 0 << true << "" << Sums{0, 40, 0};
    // The one entry here that the calendar leaves out, and its title is all capitals, so the title
    // match ignores case. Analytics still counts its 250 as spend.
    QTest::newRow("SAVINGS WITHDRAWAL") << 1 << false << "withdrawal" << Sums{0, 250, 0};
    // The trailing blank is enough to keep this entry on the calendar, so that rule compares the
    // title untrimmed. The savings page still calls it a withdrawal.
    QTest::newRow("title with trailing blank") << 2 << true << "withdrawal" << Sums{0, 30, 0};
    QTest::newRow("income titled Deposit") << 3 << true << "deposit" << Sums{200, 0, 0};
    // The title is "Refund"; only the note, "bank deposit", makes this income a savings deposit.
    // The plain "Salary" income below has neither and belongs to no savings class.
    QTest::newRow("income noted deposit") << 4 << true << "deposit" << Sums{75, 0, 0};
    QTest::newRow("savings") << 5 << true << "deposit" << Sums{0, 0, 1000};
    QTest::newRow("plain spend") << 6 << true << "" << Sums{0, 60, 0};
    QTest::newRow("plain income") << 7 << true << "" << Sums{3000, 0, 0};
    // Compare with the first row: "Withdraw" in the title of a spend does not make it a
    // withdrawal, while a note beginning with that word does, whatever its case.
    QTest::newRow("spend noted Withdraw") << 8 << true << "withdrawal" << Sums{0, 20, 0};
}

void TestAccountPages::pagesApplyTheirOwnRules()
{
    QFETCH(int, row);
    QFETCH(bool, onCalendar);
    QFETCH(QString, savingsClass);
    QFETCH(app::analytics::PeriodSums, analytics);
    // Each row builds the whole list afresh and takes one entry from it. The ids differ from run
    // to run, which does no harm since only the category, texts and amount matter here.
    const TransactionEntry e = rulesFixture().at(row);
    QCOMPARE(!app::calendar::leftOut(e), onCalendar);
    // The withdrawal check comes first, so an entry that met both rules would be reported as a
    // withdrawal. An empty string stands for an entry that the savings page ignores.
    const QString cls = app::savings::isWithdrawal(e) ? QStringLiteral("withdrawal")
                        : app::savings::isDeposit(e)  ? QStringLiteral("deposit")
                                                      : QString();
    QCOMPARE(cls, savingsClass);
    // Analytics counts every entry under its own category, whatever its title.
    QCOMPARE(app::analytics::summarize({e}).allTime, analytics);
}

void TestAccountPages::pageTotalsOfTheRulesFixture()
{
    // The same ten entries go to all three pages, so the differing totals below come from the
    // pages' rules alone.
    Ledger l(rulesFixture());

    app::AnalyticsViewModel analytics;
    l.attach(analytics);
    // February 2024 only: income 200 + 75 + 3000 = 3275, spend 40 + 250 + 30 + 60 + 20 = 400,
    // savings 1000. Net takes off both spend and savings: 3275 - 400 - 1000 = 1875.
    QCOMPARE(analytics.sums(), (app::analytics::PeriodSums{3275, 400, 1000}));
    QCOMPARE(analytics.sums().net(), 1875.0);
    analytics.toggleAllTime();
    // All time adds the 500 bonus of December 2023 to the income and changes nothing else.
    QCOMPARE(analytics.sums(), (app::analytics::PeriodSums{3775, 400, 1000}));

    app::CalendarViewModel calendar;
    l.attach(calendar);
    app::analytics::PeriodSums month;
    // Adds the per-day totals back up to a month so they can be compared with analytics. A day has
    // no sum for a category without entries, which counts as 0 here.
    for (auto it = calendar.totals().cbegin(); it != calendar.totals().cend(); ++it) {
        month.income += it->sum(TransactionCategory::Income).value_or(0);
        month.spend += it->sum(TransactionCategory::Spend).value_or(0);
        month.savings += it->sum(TransactionCategory::Savings).value_or(0);
    }
    // Spend is 400 - 250 = 150, because the calendar leaves out the "SAVINGS WITHDRAWAL" entry. It
    // was the only one on 4 February, so that day has no key at all rather than a total of zero.
    QCOMPARE(month, (app::analytics::PeriodSums{3275, 150, 1000}));
    QVERIFY(!calendar.totals().contains(QDate(2024, 2, 4)));

    app::SavingsLedgerViewModel savings;
    l.attach(savings);
    // Deposits are 200 + 75 + 1000 = 1275 and withdrawals 250 + 30 + 20 = 300, which leaves 975.
    // Those six entries are also the whole log; the other four appear in neither sum.
    QCOMPARE(savings.deposits(), 1275.0);
    QCOMPARE(savings.withdrawals(), 300.0);
    QCOMPARE(savings.totalSavings(), 975.0);
    QCOMPARE(savings.totalSavingsText(), QStringLiteral("$975"));
    QCOMPARE(savings.log()->rowCount(), 6);
    QCOMPARE(savings.log()->index(0).data(app::SavingsLogModel::TitleRole).toString(),
             QStringLiteral("ATM")); // newest first
    QCOMPARE(savings.log()->index(0).data(app::SavingsLogModel::ColorRole).value<QColor>(),
             QColor(0xFFF44336));
    // Row 1 is "Emergency fund" of 8 February, the newest deposit, while row 0 is the "ATM"
    // withdrawal of 11 February. The pair covers both row colours and both values of the
    // withdrawal role.
    QCOMPARE(savings.log()->index(1).data(app::SavingsLogModel::ColorRole).value<QColor>(),
             QColor(0xFF0ADD08));
    QCOMPARE(savings.log()->roleNames().value(app::SavingsLogModel::WithdrawalRole),
             QByteArray("withdrawal"));
    QCOMPARE(savings.log()->index(0).data(app::SavingsLogModel::WithdrawalRole), QVariant(true));
    QCOMPARE(savings.log()->index(1).data(app::SavingsLogModel::WithdrawalRole), QVariant(false));
    // Six rows end at index 5, so asking for row 6 must give an invalid variant rather than read
    // past the list.
    QVERIFY(!savings.log()->index(6).data(app::SavingsLogModel::WithdrawalRole).isValid());
}

// ---- analytics ----

void TestAccountPages::yearOptions()
{
    const auto ledger =
        app::analytics::summarize({entry(TransactionCategory::Income, 1, "", "", at(2021, 5, 1)),
                                   entry(TransactionCategory::Spend, 1, "", "", at(2019, 5, 1))});
    const QList<int> options = app::analytics::yearOptions(ledger, 2024);
    // The options are a closed range, not just the years with entries: 2020, 2022 and 2023 have
    // none but are offered. The range starts at the earliest entry and reaches at least the
    // current year.
    QCOMPARE(options, (QList<int>{2019, 2020, 2021, 2022, 2023, 2024}));
    // The selected year moves to the front and the others keep their ascending order, so no year
    // is listed twice.
    QCOMPARE(app::analytics::yearChoices(options, 2021),
             (QList<int>{2021, 2019, 2020, 2022, 2023, 2024}));
    // With no entries the current year is still offered, so the drop-down is never empty.
    QCOMPARE(app::analytics::yearOptions({}, 2024), QList<int>{2024});
    // Entries after this year stretch the options forward.
    const auto future =
        app::analytics::summarize({entry(TransactionCategory::Income, 1, "", "", at(2026, 1, 1))});
    QCOMPARE(app::analytics::yearOptions(future, 2024), (QList<int>{2024, 2025, 2026}));
}

void TestAccountPages::selectedYearNoLongerOfferedFollowsAfterAFrame()
{
    // Kept in a variable because its id is needed for the deletion. It is the only entry of 2019,
    // so removing it takes that year out of the options, which then start at 2021.
    const auto old = entry(TransactionCategory::Income, 5, "", "", at(2019, 2, 1));
    Ledger l({old, entry(TransactionCategory::Income, 7, "", "", at(2021, 2, 1))});
    app::AnalyticsViewModel model;
    l.attach(model);
    model.chooseYear(2019);
    QCOMPARE(model.sums().income, 5.0);
    QCOMPARE(model.overviewTitle(), QStringLiteral("Financial Overview - February 2019"));

    l.state().deleteTransaction(old.id());
    QCOMPARE(model.yearOptions().first(), 2021);
    // This frame: the sums and the overview are of the latest year, the
    // filter still shows the old selection.
    QCOMPARE(model.effectiveYear(), 2024);
    QCOMPARE(model.overviewTitle(), QStringLiteral("Financial Overview - February 2024"));
    QCOMPARE(model.filterTitle(), QStringLiteral("Analysis for February 2019"));
    // The selection itself is corrected only when the next frame runs. Until then effectiveYear()
    // bridges the gap, so the sums are never taken for a year that is no longer offered.
    l.fixture.clock().runFrame();
    QCOMPARE(model.selectedYear(), 2024);
    QCOMPARE(model.filterTitle(), QStringLiteral("Analysis for February 2024"));
}

void TestAccountPages::dropDownsAndToggle()
{
    Ledger l;
    app::AnalyticsViewModel model;
    l.attach(model);
    QCOMPARE(model.filterTitle(), QStringLiteral("Analysis for February 2024"));
    QCOMPARE(model.monthChoices().first().toMap().value("text").toString(), QStringLiteral("Feb"));
    QCOMPARE(model.monthChoices().size(), 12);
    QVERIFY(!model.hasChartData());
    // An account without entries still has its metrics, shown as "$0", although there is nothing
    // to draw in the chart.
    QCOMPARE(model.metrics().at(3).toMap().value("text").toString(), QStringLiteral("$0"));

    auto &ads = *l.ads;
    // Choosing asks for an ad each time, even when the value stays the same: 2024 was already
    // selected, yet the count reaches 2. The first-interaction call belongs to the toggle and is
    // not made by the drop-downs.
    model.chooseMonth(3);
    model.chooseYear(2024);
    QCOMPARE(ads.adAsks, 2);
    QCOMPARE(ads.firstInteractionCalls, 0);
    model.toggleAllTime();
    QCOMPARE(ads.firstInteractionCalls, 1);
    QCOMPARE(model.filterTitle(), QStringLiteral("All Time Analysis"));
    QCOMPARE(model.overviewTitle(), QStringLiteral("All Time Financial Overview"));
    QCOMPARE(model.toggleText(), QStringLiteral("Show Monthly Analysis"));
    model.toggleAllTime();
    // March, chosen before the toggle, is still selected after going to all time and back, so the
    // toggle doesn't touch the month and year.
    QCOMPARE(model.filterTitle(), QStringLiteral("Analysis for March 2024"));
    QCOMPARE(model.toggleText(), QStringLiteral("Show All Time Analysis"));
}

void TestAccountPages::shareTexts_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("two thirds") << 100.0 / 150 * 100 << "66.7%";
    QTest::newRow("one third") << 50.0 / 150 * 100 << "33.3%";
    QTest::newRow("half") << 50.0 << "50%";
    QTest::newRow("whole") << 100.0 << "100%";
    // Whether the decimal is dropped depends on the value before rounding. 99.96 rounds to 100.0
    // but is not whole, so it keeps its ".0", while an exact 100 gives "100%".
    QTest::newRow("not whole, rounds to 100") << 99.96 << "100.0%";
}

void TestAccountPages::shareTexts()
{
    QFETCH(double, percent);
    QFETCH(QString, text);
    QCOMPARE(app::analytics::shareText(percent), text);
}

void TestAccountPages::chartSections()
{
    // Joins label and title, so one comparison checks the order of the sections, their names and
    // their shares.
    auto titles = [](const QList<app::analytics::Section> &sections) {
        QStringList list;
        for (const auto &s : sections) {
            list.append(s.label + QLatin1Char(' ') + s.title);
        }
        return list;
    };
    // The shares are 100 / 150 = 66.7% and 50 / 150 = 33.3%. Savings is 0 and gets no section, not
    // a "0%" one; when all three are 0 the list is empty.
    QCOMPARE(titles(app::analytics::chartSections({100, 50, 0})),
             (QStringList{"Income 66.7%", "Spend 33.3%"}));
    QCOMPARE(titles(app::analytics::chartSections({100, 100, 0})),
             (QStringList{"Income 50%", "Spend 50%"}));
    QCOMPARE(titles(app::analytics::chartSections({0, 40, 0})), QStringList{"Spend 100%"});
    QCOMPARE(titles(app::analytics::chartSections({0, 0, 0})), QStringList{});
    // Three equal values make sure that all three sections exist, so the indexes below are valid
    // and follow the order income, spend, savings.
    const auto sections = app::analytics::chartSections({1, 1, 1});
    QCOMPARE(QColor(sections.at(0).color), QColor(0xFF0ADD08));
    QCOMPARE(QColor(sections.at(1).color), QColor(0xFFF44336));
    QCOMPARE(QColor(sections.at(2).color), QColor(0xFF2196F3));
}

void TestAccountPages::negativeValuesNeverSkewTheShares_data()
{
    QTest::addColumn<double>("income");
    QTest::addColumn<double>("spend");
    QTest::addColumn<double>("savings");
    QTest::addColumn<QStringList>("titles");
    // The sum of the sections drawn is the whole: a negative income or
    // savings has no section and takes no share.
    QTest::newRow("negative income beside spend") << -100.0 << 50.0 << 0.0 << QStringList{"100%"};
    // Added up plainly these values give 0, and a share would be a division by zero. Only the
    // savings are drawn, so the whole is 100 and their share is 100%.
    QTest::newRow("negative income cancels savings")
        << -100.0 << 0.0 << 100.0 << QStringList{"100%"};
    QTest::newRow("negative income alone") << -100.0 << 0.0 << 0.0 << QStringList{};
    // Spend counts by its absolute value: 100 and 100 make a whole of 200, so each gets half. This
    // differs from income and savings, where a negative value is dropped.
    QTest::newRow("negative spend is drawn by size")
        << 100.0 << -100.0 << 0.0 << QStringList{"50%", "50%"};
}

void TestAccountPages::negativeValuesNeverSkewTheShares()
{
    QFETCH(double, income);
    QFETCH(double, spend);
    QFETCH(double, savings);
    QFETCH(QStringList, titles);
    QStringList got;
    for (const auto &s : app::analytics::chartSections({income, spend, savings})) {
        got.append(s.title);
    }
    QCOMPARE(got, titles);
}

void TestAccountPages::chartGeometry_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("diameter");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("hole");
    QTest::addColumn<double>("titleSize");
    // One legend row takes 28 from the height, and the diameter is the smaller of the width and
    // what is left: min(300, 300 - 28) = 272. The radius is 0.42 of that, 114.24, and only the
    // ring has a hole, 0.55 of the radius.
    QTest::newRow("pie") << 300.0 << 300.0 << 0 << 1 << 272.0 << 0.42 * 272 << 0.0 << 14.0;
    QTest::newRow("ring") << 300.0 << 300.0 << 1 << 1 << 272.0 << 0.42 * 272 << 0.55 * 0.42 * 272
                          << 14.0;
    // Here the width is the limit. Even with two legend rows the height left is above 250, so the
    // diameter is 250 and the radius 0.42 x 250 = 105.
    QTest::newRow("narrow card: two legend rows")
        << 250.0 << 400.0 << 1 << 2 << 250.0 << 105.0 << 0.55 * 105 << 14.0;
    // The height limits this one: 150 - 28 = 122. The title size falls from 14 to 10 on the small
    // chart.
    QTest::newRow("short card") << 300.0 << 150.0 << 0 << 1 << 122.0 << 0.42 * 122 << 0.0 << 10.0;
    // 32 - 28 leaves a diameter of 4 and a radius of 1.68. That is below 2, so radius and hole
    // become 0 instead of going negative or leaving a speck.
    QTest::newRow("tiny: radius less 2") << 300.0 << 32.0 << 1 << 1 << 4.0 << 0.0 << 0.0 << 10.0;
    // A width below zero is clamped, so diameter, radius and hole come out as 0 and never
    // negative.
    QTest::newRow("negative space") << -5.0 << 10.0 << 0 << 2 << 0.0 << 0.0 << 0.0 << 10.0;
}

void TestAccountPages::chartGeometry()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, index);
    const auto g = app::ChartGeometry::compute(width, height, index);
    // QTEST compares with the named column of the current row, which is why the expected values
    // are not fetched above.
    QTEST(g.legendRows, "rows");
    QTEST(g.diameter, "diameter");
    QTEST(g.radius, "radius");
    QTEST(g.holeRadius, "hole");
    QTEST(g.titleSize, "titleSize");
}

void TestAccountPages::chartIndexPreference_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("absent") << QVariant() << 0;
    QTest::newRow("ring") << QVariant(1) << 1;
    // Stored numbers outside 0 and 1 go to the nearer end: 5 becomes 1 and -2 becomes 0. A missing
    // value or one of the wrong type gives the pie, 0.
    QTest::newRow("5 is a ring") << QVariant(5) << 1;
    QTest::newRow("-2 is a pie") << QVariant(-2) << 0;
    QTest::newRow("unreadable") << QVariant(QStringLiteral("ring")) << 0;
}

void TestAccountPages::chartIndexPreference()
{
    QFETCH(QVariant, stored);
    Ledger l;
    // Writes to the same file that the model will read, and does so before the model is attached,
    // so the loading finds the value. For the "absent" row neither branch runs and the key stays
    // unset.
    auto prefs = platform::PreferenceStore::openFile(l.fixture.preferenceFile());
    if (stored.typeId() == QMetaType::Int) {
        prefs->setInt(app::AnalyticsViewModel::chartIndexKey, stored.toInt());
    } else if (stored.isValid()) {
        prefs->setString(app::AnalyticsViewModel::chartIndexKey, stored.toString());
    }
    app::AnalyticsViewModel model;
    l.attach(model);
    // The index is loaded in the background, so the test polls until the model reports it. Checked
    // earlier, the default 0 could pass for a loaded pie.
    QTRY_VERIFY_WITH_TIMEOUT(model.chartIndexLoaded(), 5000);
    QTEST(model.chartIndex(), "index");
}

void TestAccountPages::chartIndexWrittenWhenThePageGoes()
{
    Ledger l;
    auto prefs = platform::PreferenceStore::openFile(l.fixture.preferenceFile());
    // 7 is out of range on purpose: finding 1 afterwards shows that the model wrote the value
    // back, since an untouched file would still hold 7.
    prefs->setInt(app::AnalyticsViewModel::chartIndexKey, 7);
    {
        // The inner block ends the model's life while the Ledger and its preference file remain.
        // The test waits for the loading first, so that the model holds the stored value when it
        // goes.
        app::AnalyticsViewModel model;
        l.attach(model);
        QTRY_VERIFY_WITH_TIMEOUT(model.chartIndexLoaded(), 5000);
    }
    // Written back clamped, without anyone waiting for it.
    QTRY_COMPARE_WITH_TIMEOUT(platform::PreferenceStore::openFile(l.fixture.preferenceFile())
                                  ->getInt(app::AnalyticsViewModel::chartIndexKey),
                              std::optional<qint64>(1), 5000);
}

void TestAccountPages::pieAndRingPaintedIntoAnImage()
{
    // 100 and 50 make a whole of 150, so income covers 100 / 150 x 360 = 240 degrees and spend the
    // other 120.
    const QList<app::PieChartItem::Slice> slices = {
        {100, QColor(0xFF0ADD08), QStringLiteral("66.7%")},
        {50, QColor(0xFFF44336), QStringLiteral("33.3%")}};
    auto paint = [&](int index) {
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels. The checks for alpha 0 below only mean something when
        // whatever the chart doesn't paint is known to be transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        app::PieChartItem::paintChart(&painter, image.size(), slices, index, false);
        return image;
    };
    // 300 x 300: one legend row, a 272 px square below it; centre (150, 164),
    // radius 114.24. Income sweeps 240 degrees clockwise from 3 o'clock.
    const QPointF centre(150, 164);
    // Turns an angle and a distance from the centre into a pixel. Image y grows downwards, so
    // growing angles run clockwise as the slices do: 120 degrees at 80 px lands near (110, 233),
    // lower left.
    auto point = [&](double degrees, double radius) {
        const double a = qDegreesToRadians(degrees);
        return (centre + QPointF(radius * std::cos(a), radius * std::sin(a))).toPoint();
    };
    auto colour = [](const QImage &image, QPoint p) { return QColor(image.pixel(p)); };
    const QImage pie = paint(0);
    QCOMPARE(colour(pie, point(120, 80)), QColor(0xFF0ADD08)); // income, lower left
    QCOMPARE(colour(pie, point(300, 80)), QColor(0xFFF44336)); // spend, upper right
    // 30 and 230 degrees lie near the two ends of the income slice and 250 just past it, so a
    // wrong start angle, direction or sweep shows up here.
    QCOMPARE(colour(pie, point(30, 100)), QColor(0xFF0ADD08));
    QCOMPARE(colour(pie, point(230, 100)), QColor(0xFF0ADD08));
    QCOMPARE(colour(pie, point(250, 100)), QColor(0xFFF44336));
    // The 2 px gaps at 0 and 240 degrees, and nothing beyond the radius.
    QCOMPARE(qAlpha(pie.pixel(point(0, 80))), 0);
    // This gap runs slantwise across the pixel grid, so the sampled pixel may be partly covered.
    // The check therefore asks for mostly transparent, while the gap at 0 degrees lies along a
    // pixel row and must be fully clear.
    QVERIFY(qAlpha(pie.pixel(point(240, 80))) < 128);
    // 118 px is just beyond the radius of 114.24, so nothing may be painted there.
    QCOMPARE(qAlpha(pie.pixel(point(120, 118))), 0);
    QCOMPARE(qAlpha(pie.pixel(QPoint(150, 20))), 0); // the legend band
    // The pie is filled almost to its centre. The same point in the ring falls into the hole and
    // must be transparent.
    QCOMPARE(colour(pie, point(120, 12)), QColor(0xFF0ADD08));

    // The ring has its hole (radius 0.55 x 114.24 = 62.8).
    const QImage ring = paint(1);
    QCOMPARE(qAlpha(ring.pixel(point(120, 12))), 0);
    // 55 lies inside the hole of 62.8, and 90 between the hole and the outer radius, so the points
    // on either side pin down the inner edge.
    QCOMPARE(qAlpha(ring.pixel(point(120, 55))), 0);
    QCOMPARE(colour(ring, point(120, 90)), QColor(0xFF0ADD08));
    QCOMPARE(colour(ring, point(300, 90)), QColor(0xFFF44336));
}

// ---- calendar ----

void TestAccountPages::calendarCells()
{
    // The grid has three columns and is filled up to whole rows: 28 and 29 days need 10 rows,
    // which is 30 cells, and 31 days need 11 rows, which is 33.
    QCOMPARE(app::calendar::cellCount(28), 30);
    QCOMPARE(app::calendar::cellCount(29), 30);
    QCOMPARE(app::calendar::cellCount(30), 30);
    QCOMPARE(app::calendar::cellCount(31), 33);

    Ledger l;
    app::CalendarViewModel model;
    l.attach(model);
    QCOMPARE(model.monthTitle(), QStringLiteral("February 2024"));
    const auto &cells = model.cells()->cells();
    QCOMPARE(cells.size(), 30); // a leap February: 29 days and one empty cell
    // The cell at index i holds day i + 1, so day 29 is at 28 and today, the 20th, at 19. Cells
    // after the last day carry day 0.
    QCOMPARE(cells.first().day, 1);
    QCOMPARE(cells.at(28).day, 29);
    QCOMPARE(cells.at(29).day, 0);
    QCOMPARE(cells.at(19).today, true);
    QCOMPARE(std::count_if(cells.cbegin(), cells.cend(), [](const auto &c) { return c.today; }), 1);

    model.nextMonth(); // March: 31 days
    QCOMPARE(model.cells()->rowCount(), 33);
    QCOMPARE(model.cells()->cells().at(30).day, 31);
    QCOMPARE(model.cells()->cells().at(31).day, 0);
    // Today is in February, so no cell of March may be marked, not even the one for the 20th.
    QVERIFY(std::none_of(model.cells()->cells().cbegin(), model.cells()->cells().cend(),
                         [](const auto &c) { return c.today; }));
    QCOMPARE(l.ads->firstInteractionCalls, 1);
}

void TestAccountPages::monthStepping_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("step");
    QTest::addColumn<QDate>("to");
    // The month is held as its first day, and a step across the turn of the year has to change the
    // year as well.
    QTest::newRow("December to January") << QDate(2025, 12, 1) << 1 << QDate(2026, 1, 1);
    QTest::newRow("January to December") << QDate(2026, 1, 1) << -1 << QDate(2025, 12, 1);
    QTest::newRow("within a year") << QDate(2024, 2, 1) << 1 << QDate(2024, 3, 1);
}

void TestAccountPages::monthStepping()
{
    QFETCH(QDate, from);
    QFETCH(int, step);
    QTEST(app::calendar::stepMonth(from, step), "to");
}

void TestAccountPages::timesOfDay_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    // Hour 0 and hour 12 are both written as 12 and differ only in AM and PM, so a plain remainder
    // by 12 would show them as 0.
    QTest::newRow("just after midnight") << QTime(0, 5) << "12:05 AM";
    QTest::newRow("just after noon") << QTime(12, 30) << "12:30 PM";
    QTest::newRow("evening") << QTime(21, 7) << "9:07 PM";
    QTest::newRow("before noon") << QTime(11, 59) << "11:59 AM";
}

void TestAccountPages::timesOfDay()
{
    QFETCH(QTime, time);
    QTEST(app::calendar::formatTimeOfDay(time), "text");
}

void TestAccountPages::dailyTotalsAreWholeNumbersAndLive()
{
    Ledger l({entry(TransactionCategory::Income, 10.4, "a", "", at(2024, 2, 5, 9)),
              entry(TransactionCategory::Spend, 1234.6, "b", "", at(2024, 2, 5, 8)),
              entry(TransactionCategory::Income, 20.4, "c", "", at(2024, 2, 5, 7))});
    // The entries are all of 5 February, which is cell 4. Their order in the list, income first,
    // decides the order of the lines.
    app::CalendarViewModel model;
    l.attach(model);
    // Reads the cell anew on each call, so the same helper shows the lines before and after the
    // change.
    auto lines = [&] {
        QStringList texts;
        for (const QVariant &line : model.cells()->cells().at(4).lines) {
            texts.append(line.toMap().value("text").toString());
        }
        return texts;
    };
    // In the order of each category's first entry.
    QCOMPARE(lines(), (QStringList{"$31", "$1,235"}));
    QCOMPARE(model.cells()->cells().at(4).lines.first().toMap().value("color").value<QColor>(),
             QColor(0xFF0ADD08));

    // The spies start after the model is attached, so they count only what the added entry causes:
    // one dataChanged and no reset. A reset would make a view rebuild the whole grid.
    QSignalSpy rowChanges(model.cells(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(model.cells(), &QAbstractItemModel::modelReset);
    l.state().addTransaction(TransactionCategory::Savings, 5, "s", "", at(2024, 2, 5, 6));
    // The new entry is first in the list, so its category leads.
    QCOMPARE(lines(), (QStringList{"$5", "$31", "$1,235"}));
    QCOMPARE(rowChanges.size(), 1);
    QCOMPARE(resets.size(), 0);
}

void TestAccountPages::autoScrollOffset()
{
    // The distance from one grid row to the next: 406 / 3 + 6, about 141.33. Day 20 has index 19
    // and so lies in row 19 / 3 = 6, which gives an offset of 848.
    const double row = (450.0 - 32 - 12) / 3 + 6;
    QCOMPARE(app::calendar::autoScrollOffset(20, 30, 10000), std::optional<double>(6 * row));
    // The last argument is the furthest the view can scroll, so the 848 wanted for day 20 is cut
    // to 500.
    QCOMPARE(app::calendar::autoScrollOffset(20, 30, 500), std::optional<double>(500));
    QCOMPARE(app::calendar::autoScrollOffset(1, 30, 10000), std::optional<double>(0));
    // Day 31 is beyond the 30 cells, so there is nothing to scroll to. That is told apart from day
    // 1, whose offset is a real 0.
    QCOMPARE(app::calendar::autoScrollOffset(31, 30, 10000), std::nullopt);
}

void TestAccountPages::autoScrollOncePerMonthShown()
{
    Ledger l;
    app::CalendarViewModel model;
    l.attach(model);
    QSignalSpy due(&model, &app::CalendarViewModel::autoScrollDue);
    // The signal comes with a frame and not from attaching the model, so each step below runs one
    // before it counts.
    l.fixture.clock().runFrame();
    QCOMPARE(due.size(), 1);
    QCOMPARE(model.todayScrollOffset(10000), 6 * ((450.0 - 32 - 12) / 3 + 6));
    // Later changes of the entries do not scroll again.
    l.state().addTransaction(TransactionCategory::Income, 1, "x", "");
    l.fixture.clock().runFrame();
    QCOMPARE(due.size(), 1);
    // Another month never scrolls; coming back does, once.
    model.nextMonth();
    l.fixture.clock().runFrame();
    QCOMPARE(due.size(), 1);
    // -1 tells the view that the month shown does not contain today. It can't be mistaken for an
    // offset, as those start at 0.
    QCOMPARE(model.todayScrollOffset(10000), -1.0);
    model.previousMonth();
    l.fixture.clock().runFrame();
    QCOMPARE(due.size(), 2);
    // A further frame without a change of month adds no signal, so the request is used up once it
    // is sent.
    l.fixture.clock().runFrame();
    QCOMPARE(due.size(), 2);
}

void TestAccountPages::dayDialogListsTheDayNewestFirst()
{
    // The entries are deliberately not in time order, with "Early" listed before the one of 12:30,
    // so the expected rows show that the dialog's list is sorted. The last entry belongs to the
    // next day and must not appear.
    Ledger l({entry(TransactionCategory::Spend, 9.5, "Dinner", "", at(2024, 2, 20, 21, 7)),
              entry(TransactionCategory::Income, 100, "Early", "", at(2024, 2, 20, 0, 5)),
              entry(TransactionCategory::Savings, 50, "", "", at(2024, 2, 20, 12, 30)),
              entry(TransactionCategory::Spend, 70, "savings withdrawal",
                    "withdraw: ", at(2024, 2, 20, 13, 0)),
              entry(TransactionCategory::Spend, 1, "Other day", "", at(2024, 2, 21, 9, 0))});
    app::CalendarViewModel model;
    l.attach(model);
    // Day 20 has entries and day 1 has none. Both open the dialog and both count as an
    // interaction; the empty day simply passes an empty list.
    model.openDay(20);
    model.openDay(1);
    QCOMPARE(l.dialogs->components(), (QStringList{"CalendarDayDialog", "CalendarDayDialog"}));
    const QVariantMap props = l.dialogs->calls().at(0).properties;
    QCOMPARE(props.value("title").toString(), QStringLiteral("Entries - February 20, 2024"));
    QStringList rows;
    for (const QVariant &v : props.value("entries").toList()) {
        const QVariantMap m = v.toMap();
        rows.append(m.value("title").toString() + " | " + m.value("subtitle").toString() + " | " +
                    m.value("amountText").toString());
    }
    // Four entries fall on the day but three are listed, because the "savings withdrawal" is left
    // out here just as in the grid. An entry without a title shows "savings" instead, and 9.5 is
    // rounded to "$10".
    QCOMPARE(rows,
             (QStringList{"Dinner | Spend • 9:07 PM | $10", "savings | Savings • 12:30 PM | $50",
                          "Early | Income • 12:05 AM | $100"}));
    QVERIFY(l.dialogs->calls().at(1).properties.value("entries").toList().isEmpty());
    QCOMPARE(l.ads->firstInteractionCalls, 2);
}

// ---- savings ----

void TestAccountPages::savingsParsing_data()
{
    QTest::addColumn<QString>("text");
    // An invalid QVariant means that the parser must refuse the text. Zero and negative amounts
    // are refused too, so a parsed amount is always above 0.
    QTest::addColumn<QVariant>("whole");
    QTest::addColumn<QVariant>("decimal");
    QTest::newRow("grouped") << "1,500" << QVariant(qint64(1500)) << QVariant(1500.0);
    QTest::newRow("blanks around") << " 2,000 " << QVariant(qint64(2000)) << QVariant(2000.0);
    QTest::newRow("empty") << "" << QVariant() << QVariant();
    QTest::newRow("zero") << "0" << QVariant() << QVariant();
    QTest::newRow("negative") << "-5" << QVariant() << QVariant();
    // The only row where the two parsers differ: the whole-number parser refuses "2.5" and does
    // not cut it down to 2.
    QTest::newRow("decimal") << "2.5" << QVariant() << QVariant(2.5);
    QTest::newRow("words") << "ten" << QVariant() << QVariant();
    QTest::newRow("infinite") << "inf" << QVariant() << QVariant();
}

void TestAccountPages::savingsParsing()
{
    QFETCH(QString, text);
    QFETCH(QVariant, whole);
    QFETCH(QVariant, decimal);
    const auto w = app::savings::parseWholeAmount(text);
    // Checks first whether there is a value at all and compares it only then, since reading an
    // empty optional would be undefined.
    QCOMPARE(w.has_value(), whole.isValid());
    if (w) {
        QCOMPARE(*w, whole.toLongLong());
    }
    const auto d = app::savings::parseDecimalAmount(text);
    QCOMPARE(d.has_value(), decimal.isValid());
    if (d) {
        QCOMPARE(*d, decimal.toDouble());
    }
}

void TestAccountPages::editPrefill_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("amountText");
    // The prefilled text is edited and parsed again, so it must carry the full number; a shortened
    // form would lose digits on saving.
    QTest::newRow("millions in full") << 2500000.0 << "2,500,000";
    QTest::newRow("billions in full") << 1500000000.0 << "1,500,000,000";
    QTest::newRow("fraction") << 12.5 << "12.5";
    QTest::newRow("two decimals") << 1234.567 << "1,234.57";
    // The sign is dropped, because the parsers take only amounts above 0 and would refuse the
    // prefilled text otherwise.
    QTest::newRow("absolute") << -250.0 << "250";
}

void TestAccountPages::editPrefill()
{
    QFETCH(double, amount);
    QTEST(app::savings::prefillAmount(amount), "amountText");
    // Only one prefix is removed, so a note in which the user typed "withdraw: " keeps it. A note
    // without the prefix passes through unchanged.
    QCOMPARE(app::savings::prefillNote("withdraw: withdraw: x"), QStringLiteral("withdraw: x"));
    QCOMPARE(app::savings::prefillNote("withdraw: "), QString());
    QCOMPARE(app::savings::prefillNote("cash"), QStringLiteral("cash"));
}

void TestAccountPages::withdrawAddsASpendEntry()
{
    Ledger l({entry(TransactionCategory::Savings, 1000, "Saved", "", at(2024, 2, 1)),
              entry(TransactionCategory::Spend, 250, "Savings Withdrawal",
                    "withdraw: ", at(2024, 2, 2))});
    app::SavingsLedgerViewModel model;
    l.attach(model);
    QCOMPARE(model.balanceLine(), QStringLiteral("Current balance: $750"));
    // The answers are queued and used up in order, one for each withdraw() call below. Only this
    // first one is valid; cancelling, a zero, an empty amount and a tap outside must all leave the
    // entries alone.
    l.dialogs->answer(QVariant::fromValue(app::WithdrawalFields{"1,500", "  trip  "}));
    l.dialogs->answer(false);
    l.dialogs->answer(QVariant::fromValue(app::WithdrawalFields{"0", ""}));
    l.dialogs->answer(QVariant::fromValue(app::WithdrawalFields{"", ""}));
    l.dialogs->answer(QVariant()); // a tap outside
    for (int i = 0; i < 5; ++i) {
        model.withdraw();
    }
    QCOMPARE(l.dialogs->components().size(), 5);
    QCOMPARE(l.dialogs->calls().first().kind, app::DialogKind::Withdraw);
    QCOMPARE(l.ads->firstInteractionCalls, 5);
    const auto entries = l.state().transactions();
    QCOMPARE(entries.size(), 3);
    // New entries go to the front of the list, so the added one is first. Its grouped amount
    // "1,500" was parsed to 1500 and the blanks around the note were trimmed before the prefix was
    // added.
    const auto added = entries.first();
    QCOMPARE(added.category(), TransactionCategory::Spend);
    QCOMPARE(added.amount(), 1500.0);
    QCOMPARE(added.title(), QStringLiteral("Savings Withdrawal"));
    QCOMPARE(added.note(), QStringLiteral("withdraw: trip"));
    QVERIFY(!added.recurring());
    // 250 from the start plus the new 1500. Had one of the other four answers got through, the
    // number of entries or this sum would differ.
    QCOMPARE(model.withdrawals(), 1750.0);
    QCOMPARE(model.log()->rowCount(), 3);
}

void TestAccountPages::withdrawalsMayExceedTheBalance()
{
    Ledger l({entry(TransactionCategory::Savings, 750, "Saved", "", at(2024, 2, 1))});
    app::SavingsLedgerViewModel model;
    l.attach(model);
    l.dialogs->answer(QVariant::fromValue(app::WithdrawalFields{"2000", ""}));
    model.withdraw();
    // 750 - 2000 = -1250: the balance is not a limit for a withdrawal and may go below zero.
    QCOMPARE(model.totalSavings(), -1250.0);
    // An empty note still gets the prefix, so the note alone is enough to mark the entry as a
    // withdrawal.
    QCOMPARE(l.state().transactions().first().note(), QStringLiteral("withdraw: "));
}

void TestAccountPages::editKeepsIdTitleAndDate()
{
    const auto w = entry(TransactionCategory::Spend, 250, "Savings Withdrawal", "withdraw: trip",
                         at(2024, 2, 2));
    const auto deposit = entry(TransactionCategory::Savings, 1000, "Saved", "", at(2024, 2, 1));
    Ledger l({w, deposit});
    app::SavingsLedgerViewModel model;
    l.attach(model);
    // Moves the clock on before the edit, away from the time at which the Ledger was built.
    l.fixture.clock().setNow(at(2024, 2, 20, 11, 0));
    // Tapping a withdrawal opens two dialogs in turn: the first answer picks the action, the
    // second carries the new fields. They must be queued in that order.
    l.dialogs->answer(QStringLiteral("edit"));
    l.dialogs->answer(QVariant::fromValue(app::WithdrawalFields{"300", " trip home "}));
    model.openEntry(w.id());
    QCOMPARE(l.dialogs->components(),
             (QStringList{"WithdrawalOptionsDialog", "EditWithdrawalDialog"}));
    const QVariantMap edit = l.dialogs->calls().at(1).properties;
    // The dialog is filled from the entry, without the currency sign and without the "withdraw: "
    // prefix. The prefix is put back on saving, so editing a note repeatedly doesn't pile up
    // prefixes.
    QCOMPARE(edit.value("amountText").toString(), QStringLiteral("250"));
    QCOMPARE(edit.value("noteText").toString(), QStringLiteral("trip"));
    const auto edited = l.find(w.id());
    QVERIFY(edited);
    QCOMPARE(edited->amount(), 300.0);
    QCOMPARE(edited->title(), w.title());
    QCOMPARE(edited->category(), TransactionCategory::Spend);
    QCOMPARE(edited->createdAt(), w.createdAt());
    QCOMPARE(edited->note(), QStringLiteral("withdraw: trip home"));
    QVERIFY(edited->updatedAt() != w.updatedAt());
    QCOMPARE(model.withdrawals(), 300.0);

    // Deposits do not answer a tap.
    model.openEntry(deposit.id());
    // Still the two dialogs of the edit above, so the tap on the deposit opened none.
    QCOMPARE(l.dialogs->components().size(), 2);
}

void TestAccountPages::deleteAsksAndRemoves()
{
    const auto w =
        entry(TransactionCategory::Spend, 250, "Savings Withdrawal", "withdraw: ", at(2024, 2, 2));
    Ledger l({w});
    app::SavingsLedgerViewModel model;
    l.attach(model);
    l.dialogs->answer(QStringLiteral("delete"));
    // First round: "delete" is chosen but the confirmation is declined, so the entry must still be
    // there.
    l.dialogs->answer(false);
    model.openEntry(w.id());
    QVERIFY(l.find(w.id()));
    l.dialogs->answer(QStringLiteral("delete"));
    l.dialogs->answer(true);
    model.openEntry(w.id());
    // Each round opens two dialogs, the options and the confirmation, so index 3 is the
    // confirmation of the second round.
    const auto &confirm = l.dialogs->calls().at(3);
    QCOMPARE(confirm.kind, app::DialogKind::ConfirmDelete);
    QCOMPARE(confirm.properties.value("message").toString(),
             QStringLiteral("This will permanently delete the withdrawal. Continue?"));
    QVERIFY(!l.find(w.id()));
    // The id is kept among the deleted ones, so the removal leaves a record and the entry doesn't
    // just disappear from the list.
    QVERIFY(l.state().deletedTransactions().contains(w.id()));
    QCOMPARE(model.log()->rowCount(), 0);
}

void TestAccountPages::flowsEndQuietlyWhenTheAccountVanished_data()
{
    QTest::addColumn<QString>("flow");
    QTest::newRow("withdraw") << "withdraw";
    QTest::newRow("edit") << "edit";
    QTest::newRow("delete") << "delete";
}

void TestAccountPages::flowsEndQuietlyWhenTheAccountVanished()
{
    QFETCH(QString, flow);
    const auto w =
        entry(TransactionCategory::Spend, 250, "Savings Withdrawal", "withdraw: ", at(2024, 2, 2));
    Ledger l({w});
    app::SavingsLedgerViewModel model;
    l.attach(model);
    QVERIFY(model.found());
    QVariant answer;
    if (flow == QLatin1String("withdraw")) {
        // Must come before withdraw(), so that the dialog opened by it stays open and the flow is
        // left waiting for its answer.
        l.dialogs->holdNext();
        model.withdraw();
        answer = QVariant::fromValue(app::WithdrawalFields{"100", ""});
    } else {
        // The options dialog answers; the one after it stays open.
        auto *dialogs = l.dialogs;
        // The hold is set while the options dialog is being answered, so it applies to the dialog
        // after it. Set before openEntry(), it would stop the options dialog instead. The row's
        // flow name doubles as the answer that picks the action.
        dialogs->answerWith([dialogs, flow](const app::DialogRequest &) {
            dialogs->holdNext();
            return QVariant(flow);
        });
        model.openEntry(w.id());
        // Each answer is one that would change the entries if the account were still there, so a
        // quiet end can't be put down to a cancelled dialog.
        answer = flow == QLatin1String("edit")
                     ? QVariant::fromValue(app::WithdrawalFields{"100", ""})
                     : QVariant(true);
    }
    // Makes sure that the flow really is waiting; otherwise the account would be deleted after the
    // flow had ended and the test would prove nothing.
    QVERIFY(l.dialogs->holding());
    // The account goes while the dialog is open (an import, a merge, a delete).
    ledger::waitForTask(l.fixture.store().deleteAccount(l.id));
    QVERIFY(!model.found());
    // Only now does the flow go on, with the account already gone. From here on state() must not
    // be used, so the check below asks the store.
    l.dialogs->release(answer);
    QVERIFY(!l.fixture.store().byId(l.id));
    // Quietly: no message, nothing added to another account.
    QVERIFY(!l.fixture.services().messages()->showing());
}

// A row's colour: the rule's where it gives one, else the override colour,
// else the category colour; a new rule repaints every row.
void TestAccountPages::entryColorRuleOverOverrideAndCategory()
{
    app::EntriesListModel model;
    // The model keeps the order given: row 0 is the spend and row 1 the income, although the
    // income is newer.
    model.setEntries({entry(TransactionCategory::Spend, 5, "Rent", "", at(2024, 2, 1)),
                      entry(TransactionCategory::Income, 9, "Pay", "", at(2024, 2, 2))});
    const auto color = [&model](int row) {
        return model.index(row).data(app::EntriesListModel::ColorRole).value<QColor>();
    };
    QCOMPARE(color(1), app::MetricColors::colorForCategory(TransactionCategory::Income));

    QSignalSpy repainted(&model, &QAbstractItemModel::dataChanged);
    // The rule answers for spends only and returns nullopt for the rest, so row 0 shows the rule's
    // colour and row 1 what comes after it in rank.
    model.setColorRule([](const TransactionEntry &e) -> std::optional<QColor> {
        if (e.category() == TransactionCategory::Spend) {
            return QColor(Qt::black);
        }
        return std::nullopt;
    });
    QCOMPARE(repainted.count(), 1);
    // One signal covers rows 0 to 1 and names only the colour role, so views repaint the colours
    // without reading the other roles again.
    QCOMPARE(repainted.at(0).at(0).value<QModelIndex>().row(), 0);
    QCOMPARE(repainted.at(0).at(1).value<QModelIndex>().row(), 1);
    QCOMPARE(repainted.at(0).at(2).value<QList<int>>(),
             QList<int>{app::EntriesListModel::ColorRole});
    model.setOverrideColor(QColor(Qt::blue));
    QCOMPARE(color(0), QColor(Qt::black));
    QCOMPARE(color(1), QColor(Qt::blue));

    // An empty rule and an invalid colour switch the two layers off again, which brings row 0 back
    // to its category colour.
    model.setColorRule({});
    model.setOverrideColor(QColor());
    QCOMPARE(color(0), app::MetricColors::colorForCategory(TransactionCategory::Spend));
}

// Supplies main() and runs the slots above. The class with Q_OBJECT is defined in this .cpp, so
// its moc file has to be included after it; without that its meta-object would be missing at link
// time.
QTEST_MAIN(TestAccountPages)
#include "tst_account_pages.moc"
