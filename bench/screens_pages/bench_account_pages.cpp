// bench_account_pages: the work the analytics, calendar and savings pages do
// in C++ on one account of 10,000 and of 100,000 entries (the "entries:N"
// fixture), each step beside the same step on an empty account in the same
// run. Prints the median of the repetitions in microseconds; asserts nothing.
//
// A second table gives the time the UI thread is held by one change of the
// entries (an add, an edit, a delete through the store) while the account
// page is open, from the call to the page's rows and totals updated, beside
// the same change with no page open and the 16 ms of one frame.
//
//   bench_account_pages [--runs N] [--sizes 10000,100000]
#include "accounts/pages/account_page_model.h"
#include "accounts/pages/analytics_view_model.h"
#include "accounts/pages/calendar_view_model.h"
#include "accounts/pages/savings_ledger_view_model.h"
#include "accounts/widgets/entries_list_model.h"
#include "bench_figures.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/screen_clock.h"
#include "kit/screen/sponsored_content.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using bench::median;

// No sponsored page gets in the way of the timings.
class NoSponsoredContent final : public app::SponsoredContent
{
public:
    QCoro::Task<bool> showAdIfAllowed() override { co_return false; }
    QCoro::Task<void> showOnFirstInteraction() override { co_return; }
};

// The median of runs timings of step, in microseconds; setup runs untimed
// before each.
double measure(int runs, const std::function<void()> &step, const std::function<void()> &setup = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (setup) {
            setup();
        }
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return median(times);
}

struct Figures
{
    double analyticsFilter = 0;
    double analyticsEntries = 0;
    double calendarMonth = 0;
    double savingsBuild = 0;
};

Figures run(int entries, int runs)
{
    screens::ScreenFixture fixture(QStringLiteral("entries:%1").arg(entries),
                                   screens::ScreenFixture::defaultNow(), nullptr,
                                   std::make_shared<NoSponsoredContent>());
    const QString id = fixture.accountId(QStringLiteral("Large"));
    app::AppServices &services = fixture.services();
    Figures f;

    {
        app::AnalyticsViewModel model;
        model.setServices(&services);
        model.setAccountId(id);
        int month = 1;
        // A choice in the month drop-down.
        f.analyticsFilter = measure(runs, [&] { model.chooseMonth(month = month % 12 + 1); });
        // A change of the entries: the one pass over the whole list.
        ledger::AccountState *state = model.state();
        f.analyticsEntries = measure(runs, [&] { emit state->changed(); });
    }
    {
        app::CalendarViewModel model;
        model.setServices(&services);
        model.setAccountId(id);
        bool back = true;
        f.calendarMonth = measure(runs, [&] {
            back ? model.previousMonth() : model.nextMonth();
            back = !back;
        });
    }
    {
        std::unique_ptr<app::SavingsLedgerViewModel> model;
        f.savingsBuild = measure(
            runs,
            [&] {
                model = std::make_unique<app::SavingsLedgerViewModel>();
                model->setServices(&services);
                model->setAccountId(id);
            },
            [&] { model.reset(); });
    }
    // The analytics model writes its chart style on a worker when it goes.
    QThreadPool::globalInstance()->waitForDone();
    return f;
}

// The UI thread's time for one change of the entries, in milliseconds.
struct ChangeFigures
{
    double addNoPage = 0;
    double addMonth = 0;
    double addAllTime = 0;
    double editMonth = 0;
    double deleteMonth = 0;
    int rowsMonth = 0;
    int rowsAllTime = 0;
};

ChangeFigures runChanges(int entries, int runs)
{
    screens::ScreenFixture fixture(QStringLiteral("entries:%1").arg(entries),
                                   screens::ScreenFixture::defaultNow(), nullptr,
                                   std::make_shared<NoSponsoredContent>());
    const QString id = fixture.accountId(QStringLiteral("Large"));
    app::AppServices &services = fixture.services();
    ledger::AccountsStore &store = fixture.store();
    ChangeFigures f;

    ledger::AccountsStore::EntryValues values;
    values.category = ledger::TransactionCategory::Spend;
    values.amount = 12.5;
    values.title = QStringLiteral("Lunch");
    values.date = fixture.clock().now();
    // Each timing starts with the saves of the last change written.
    auto settle = [&] { ledger::waitForTask(store.waitForSaves()); };
    auto add = [&] { (void)store.addTransaction(id, values); };
    auto msOf = [](double us) { return us / 1000.0; };

    f.addNoPage = msOf(measure(runs, add, settle));
    {
        app::AccountPageModel page;
        page.setServices(&services);
        page.setAccountId(id);
        f.addMonth = msOf(measure(runs, add, settle));
        f.rowsMonth = page.entries()->rowCount();
        QString newest;
        ledger::AccountsStore::EntryValues edited = values;
        f.editMonth = msOf(measure(
            runs,
            [&] {
                edited.amount += 1;
                (void)store.updateTransaction(id, newest, edited);
            },
            [&] {
                settle();
                newest = page.entries()->entryIdAt(0);
            }));
        app::AccountPageModel *model = &page;
        f.deleteMonth = msOf(measure(
            runs,
            [&] {
                // What the confirmed delete of the page does.
                model->state()->deleteTransaction(newest);
            },
            [&] {
                settle();
                newest = page.entries()->entryIdAt(0);
            }));
        page.setAllTime(true);
        f.addAllTime = msOf(measure(runs, add, settle));
        f.rowsAllTime = page.entries()->rowCount();
    }
    settle();
    QThreadPool::globalInstance()->waitForDone();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the analytics, calendar and savings pages' C++ work on one large account beside "
        "an empty one; prints medians in microseconds."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("runs"), QStringLiteral("Repetitions of each step (default 21)."),
         QStringLiteral("n"), QStringLiteral("21")},
        {QStringLiteral("sizes"), QStringLiteral("Entry counts (default 10000,100000)."),
         QStringLiteral("list"), QStringLiteral("10000,100000")},
    });
    parser.process(application);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    const Figures empty = run(0, runs);
    std::printf("%-42s %12s %12s %8s %6s\n", "step (median, us)", "entries", "empty", "ratio",
                "aim");
    for (const QString &size : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const int n = size.toInt();
        const Figures large = run(n, runs);
        const char *aim = n <= 10000 ? "1.5x" : "3x";
        auto line = [&](const char *name, double value, double base) {
            std::printf("%-34s %7d %12.1f %12.1f %7.1fx %6s\n", name, n, value, base,
                        base > 0 ? value / base : 0.0, aim);
        };
        line("analytics: filter change", large.analyticsFilter, empty.analyticsFilter);
        line("analytics: entries change", large.analyticsEntries, empty.analyticsEntries);
        line("calendar: month build", large.calendarMonth, empty.calendarMonth);
        line("savings: page build", large.savingsBuild, empty.savingsBuild);
    }
    std::printf("\n%-42s %12s %12s %8s\n", "one change, UI thread (median, ms)", "entries", "time",
                "frame");
    for (const QString &size : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const int n = size.toInt();
        const ChangeFigures c = runChanges(n, runs);
        auto line = [&](const char *name, double value) {
            std::printf("%-34s %7d %12.2f %8s %s\n", name, n, value, "16 ms",
                        value <= 16.0 ? "within" : "over");
        };
        line("store: add, no page open", c.addNoPage);
        line("account page: add, month", c.addMonth);
        line("account page: edit, month", c.editMonth);
        line("account page: delete, month", c.deleteMonth);
        line("account page: add, all time", c.addAllTime);
        std::printf("%-34s %7d %12d rows in the month, %d all time\n", "account page: rows shown",
                    n, c.rowsMonth, c.rowsAllTime);
    }
    std::fflush(stdout);
    return 0;
}
