// bench_screens: the account shell and page over one account of 10,000 and
// of 100,000 entries, each beside the same step on an empty account measured
// in the same run. Every ledger runs in a fresh child process (so that the
// peak memory is its own), offscreen with the software renderer:
//   - open: from the tap on an unlocked tile (the shell's route pushed) to
//     the shell's first frame;
//   - month, category, all-time: from a filter change to the next frame;
//   - peak: the process's peak resident memory.
// Prints medians; asserts nothing.
//
//   bench_screens [--runs N] [--sizes 10000,100000]
#include "app/app.h"
#include "accounts/util/account_routes.h"
#include "fixture/screen_fixture.h"
#include "quick_test_support.h"
#include "kit/screen/app_services.h"
#include "kit/screen/navigator.h"
#include "kit/screen/sponsored_content.h"
#include "vellum/app.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {

// No sponsored page gets in the way of the timings.
class NoSponsoredContent final : public app::SponsoredContent
{
public:
    // `co_return` makes this a coroutine, so the awaiting caller gets its answer without a page or
    // a wait.
    QCoro::Task<bool> showAdIfAllowed() override { co_return false; }
    QCoro::Task<void> showOnFirstInteraction() override { co_return; }
};

// Takes the list by value, so sorting leaves the caller's order alone. An even count averages the
// middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. An empty list gives 0.
double median(QList<double> values)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Reads the kernel's high-water mark of resident memory, which never falls when memory is freed;
// hence one process per ledger. Gives -1 when the file can't be opened or has no such line.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // From "VmHWM:   2048 kB", dropping the six-character label and trimming leaves "2048
            // kB", whose first word is the number.
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Keeps the event loop turning for at least `ms`, so that work queued by one step is done before
// the next is timed. A plain sleep would hold that work back and charge it to the next step.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Milliseconds from `step` to the end of the next frame drawn after it.
template<typename Step> double toNextFrame(QQuickWindow *window, Step step)
{
    bool drawn = false;
    // The lambda writes to a local by reference, so the connection must be cut before this
    // function returns.
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    QElapsedTimer t;
    t.start();
    step();
    // Asks for a frame even when the step changed nothing visible; otherwise the loop below could
    // run to its limit.
    window->update();
    // After 10 seconds the wait is given up, and the elapsed time is returned as if it were a
    // measurement.
    while (!drawn && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QObject::disconnect(c);
    return ms;
}

QQuickItem *findShell(QQuickWindow *window)
{
    return testsupport::findItem(window->contentItem(), QStringLiteral("accountShell"));
}

// One ledger in this process: prints "open month category alltime peakKiB".
int runChild(int entries, int runs)
{
    auto &binding = vellum::AppBinding::ensureInitialized();
    screens::ScreenFixture fixture(QStringLiteral("entries:%1").arg(entries),
                                   screens::ScreenFixture::defaultNow(), nullptr,
                                   std::make_shared<NoSponsoredContent>());
    auto *root = new app::CoinvaleApp(binding, binding.qmlEngine());
    root->setProviders(&fixture.providers());
    root->setServices(&fixture.services());
    if (!root->build()) {
        return 1;
    }
    QQuickWindow *window = binding.window();
    window->resize(450, 975);
    window->show();
    // Lets the first show and layout finish, so the first open is not charged for them.
    settle(300);
    app::Navigator *nav = fixture.services().navigator();
    const QString id = fixture.accountId(QStringLiteral("Large"));

    QList<double> open, month, category, allTime;
    for (int run = 0; run < runs; ++run) {
        // The tap: the overview pushes the shell of an unlocked account.
        open.append(toNextFrame(window, [&] { nav->push(app::routes::accountShell(id)); }));
        settle(100);
        // Looked up again in each run, because the pop at the end of a run takes the shell away.
        QQuickItem *page =
            testsupport::findItem(window->contentItem(), QStringLiteral("accountPage"));
        // Reached by property name, as are the filters below, so this file needs no header of the
        // model's type.
        QObject *model = page ? page->property("model").value<QObject *>() : nullptr;
        if (!model) {
            std::fprintf(stderr, "The account page did not show.\n");
            return 1;
        }
        // The fixture's entries spread over about four years up to February
        // 2024: both months hold entries.
        for (int m : {1, 2}) {
            // Two samples a run, as for the category and all-time steps, against one for open: 5
            // runs give 5 open times and 10 of each other step.
            month.append(toNextFrame(window, [&] { model->setProperty("selectedMonth", m); }));
            settle(20);
        }
        for (int c : {1, -1}) {
            category.append(
                toNextFrame(window, [&] { model->setProperty("selectedCategory", c); }));
            settle(20);
        }
        // On, then off again, so both directions count in the median and the page is left with it
        // off.
        for (bool on : {true, false}) {
            allTime.append(toNextFrame(window, [&] { model->setProperty("allTime", on); }));
            settle(20);
        }
        nav->pop();
        settle(200);
        // A shell still present after the pop gets a little longer to go, so that the next open
        // does not overlap it.
        if (findShell(window)) {
            settle(300);
        }
    }
    // The order and the single spaces are what `runInChild` parses; a changed field must be
    // changed there too.
    std::printf("%.3f %.3f %.3f %.3f %lld\n", median(open), median(month), median(category),
                median(allTime), peakKiB());
    std::fflush(stdout);
    // `root` is not deleted here, while the fixture is destroyed on return, so the pointers into
    // it are cleared first.
    root->setProviders(nullptr);
    root->setServices(nullptr);
    return 0;
}

// `ok` stays false until all five values are parsed, so each early return of `runInChild` reads as
// a failure.
struct Figures
{
    double open = 0, month = 0, category = 0, allTime = 0;
    qint64 peakKiB = 0;
    bool ok = false;
};

// Starts this same executable with `--child` and reads its one line of figures from standard
// output; its error messages pass straight through to this process's.
Figures runInChild(int entries, int runs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QString::number(entries), QStringLiteral("--runs"),
                 QString::number(runs)});
    Figures f;
    // Allows ten minutes per ledger. A child that fails to start also ends up here.
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        return f;
    }
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    // Anything else the child writes to standard output changes the count and fails the run.
    if (parts.size() != 5) {
        return f;
    }
    f.open = parts[0].toDouble();
    f.month = parts[1].toDouble();
    f.category = parts[2].toDouble();
    f.allTime = parts[3].toDouble();
    f.peakKiB = parts[4].toLongLong();
    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application object, which picks its platform when constructed. A platform
    // already chosen is kept, and child processes inherit both variables.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the account shell's open and the account page's filter changes over one account "
        "of 10,000 and 100,000 entries beside an empty account, each ledger in its own process; "
        "prints medians and peak memory."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("runs"), QStringLiteral("Repetitions per step (default 5)."),
         QStringLiteral("n"), QStringLiteral("5")},
        {QStringLiteral("sizes"), QStringLiteral("Entry counts (default 10000,100000)."),
         QStringLiteral("list"), QStringLiteral("10000,100000")},
        {QStringLiteral("child"), QStringLiteral("Internal: run one ledger."),
         QStringLiteral("entries")},
    });
    parser.process(application);
    // Text that is not a number converts to 0, which becomes one run.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    // Branches off before anything is printed, so a child's output holds only its figures.
    if (parser.isSet(QStringLiteral("child"))) {
        return runChild(parser.value(QStringLiteral("child")).toInt(), runs);
    }

    QTextStream out(stdout);
    // The baseline every ratio is divided by, so without it there is no table to print.
    const Figures empty = runInChild(0, runs);
    if (!empty.ok) {
        out << "The empty account's run failed.\n";
        return 1;
    }
    out << "bench_screens: medians of " << runs << " runs (ms), offscreen, software renderer\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg(QStringLiteral("entries"), -9)
               .arg(QStringLiteral("open"), 16)
               .arg(QStringLiteral("month"), 16)
               .arg(QStringLiteral("category"), 16)
               .arg(QStringLiteral("all-time"), 16)
               .arg(QStringLiteral("peak MiB"), 16);
    // The value, then its ratio to the empty account: 30 against 20 gives "30.00 (1.50x)". A base
    // of 0 shows 0.00x instead of dividing by zero.
    auto cell = [](double v, double base) {
        return QStringLiteral("%1 (%2x)").arg(v, 0, 'f', 2).arg(base > 0 ? v / base : 0, 0, 'f', 2);
    };
    auto row = [&](const QString &label, const Figures &f) {
        out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(label, -9)
                   .arg(cell(f.open, empty.open), 16)
                   .arg(cell(f.month, empty.month), 16)
                   .arg(cell(f.category, empty.category), 16)
                   .arg(cell(f.allTime, empty.allTime), 16)
                   .arg(cell(f.peakKiB / 1024.0, empty.peakKiB / 1024.0), 16);
        // Shows each row as soon as it is ready, since the next ledger may take minutes.
        out.flush();
    };
    row(QStringLiteral("0"), empty);
    for (const QString &size : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const Figures f = runInChild(size.toInt(), runs);
        // A failed size is reported and skipped; the remaining sizes still run.
        if (!f.ok) {
            out << size << ": the run failed\n";
            continue;
        }
        row(size, f);
    }
    out << "Aims: within 1.5x of the empty account at 10,000 entries, within 3x at 100,000.\n";
    return 0;
}
