// bench_transfer: how long the UI thread is held while the all-accounts
// export and import run through their flows on one account of N entries
// (the "entries:N" fixture): the export sealed and written to the stored
// export location, then that file picked, opened, its one account taken in
// by "replace" and saved. Dialogs are answered by a scripted host; every
// other step (the store, the workers, the file written and read) is the
// app's own. Each figure is the median of the runs, printed beside the 16 ms
// of one frame, with the machine's load; asserts nothing.
//
//   bench_transfer [--runs N] [--sizes 10000,100000]
#include "accounts/dialogs/account_overview_page_actions.h"
#include "bench_figures.h"
#include "fixture/export_doubles.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/sponsored_content.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/json.h"
#include "ledger/util/wait_for_task.h"
#include "scripted_dialog_host.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using bench::median;

const QString kPassphrase = QStringLiteral("bench pass");
constexpr double kFrameMs = 16.0;

// No sponsored page gets in the way of the timings.
class NoSponsoredContent final : public app::SponsoredContent
{
public:
    QCoro::Task<bool> showAdIfAllowed() override { co_return false; }
    QCoro::Task<void> showOnFirstInteraction() override { co_return; }
};

QString loadNow()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("?");
    }
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The UI thread's own CPU time.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Held
{
    double totalMs = 0;
    // The longest time between two beats, less the beat: on a loaded
    // machine it holds time the thread waited for a core too.
    double longestMs = 0;
    // The most CPU time the thread spent between two beats: work that held it.
    double busiestMs = 0;
    // The step the busiest stretch came in: after which dialog closed, or
    // under which spinner.
    QString during;
    bool ended = false;
};

// Gaps between beats of the UI thread, in wall and in CPU time.
struct Beats
{
    QElapsedTimer wall;
    qint64 cpuAt = threadCpuNs();
    qint64 longestNs = 0;
    qint64 busiestNs = 0;
    QString step = QStringLiteral("start");
    QString busiestStep = step;
    bool trace = qEnvironmentVariableIsSet("LW_BENCH_TRACE");

    void beat()
    {
        const qint64 cpu = threadCpuNs();
        longestNs = std::max(longestNs, wall.nsecsElapsed());
        if (trace && cpu - cpuAt > 5'000'000) {
            std::printf("      [trace] %.1f ms busy, %s\n", double(cpu - cpuAt) / 1e6,
                        qPrintable(step));
        }
        if (cpu - cpuAt > busiestNs) {
            busiestNs = cpu - cpuAt;
            busiestStep = step;
        }
        wall.restart();
        cpuAt = cpu;
    }
};

// Runs the flow on the event loop with a 1 ms heartbeat beside it.
Held watchFlow(QCoro::Task<void> flow, testsupport::ScriptedDialogHost *host = nullptr)
{
    auto done = std::make_shared<bool>(false);
    Beats beats;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] { beats.beat(); });
    if (host) {
        // Dialogs are answered at once: the time between two is work.
        QObject::connect(host, &app::DialogHost::closed, &beat, [&](const QString &component) {
            beats.beat();
            // A spinner closes at once here, while its work runs on.
            beats.step =
                component == QLatin1String("OverviewProgressDialog")
                    ? QStringLiteral("under \"%1\"")
                          .arg(host->progress().constLast().properties.value("label").toString())
                    : QStringLiteral("after ") + component;
        });
    }
    QElapsedTimer total;
    total.start();
    beats.wall.start();
    beats.cpuAt = threadCpuNs();
    beat.start();
    [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *d = true;
    }(std::move(flow), done);
    beats.beat();
    QDeadlineTimer deadline(120000);
    while (!*done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    beats.beat();
    Held held;
    held.during = beats.busiestStep;
    held.totalMs = double(total.nsecsElapsed()) / 1e6;
    held.longestMs = std::max(0.0, double(beats.longestNs) / 1e6 - 1.0);
    held.busiestMs = double(beats.busiestNs) / 1e6;
    held.ended = *done;
    return held;
}

// Lets the store finish what the fixture or the flow left running (its
// saves, the work queued on the event loop).
void settle(screens::ScreenFixture &fixture)
{
    ledger::waitForTask(fixture.store().waitForSaves());
    QDeadlineTimer quiet(300);
    while (!quiet.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// The runs of one flow.
struct FlowFigures
{
    std::vector<double> total, longest, busiest;
    QStringList during;
    QString message;

    void add(const Held &held, const QString &shown)
    {
        total.push_back(held.totalMs);
        longest.push_back(held.longestMs);
        busiest.push_back(held.busiestMs);
        during.append(held.during);
        message = shown;
    }
    void print(const char *name) const
    {
        std::printf("    %s: %.0f ms; UI thread held at most %.1f ms, busy at most %.1f ms "
                    "without a break (frame: %.0f ms)\n",
                    name, median(total), median(longest), median(busiest), kFrameMs);
        std::printf("      busiest: %s; ends with \"%s\"\n",
                    qPrintable(during.join(QStringLiteral(", "))), qPrintable(message));
    }
};

struct Figures
{
    FlowFigures exported, imported, storeSealing, storeImport;
};

void runOnce(int entries, Figures &figures)
{
    auto *host = new testsupport::ScriptedDialogHost;
    screens::ScreenFixture fixture(QStringLiteral("entries:%1").arg(entries),
                                   screens::ScreenFixture::defaultNow(), host,
                                   std::make_shared<NoSponsoredContent>());
    app::AccountOverviewPageActions actions(&fixture.services());
    app::setDisplayMsForTesting(*fixture.services().messages(), 1);
    const QString location = QDir(fixture.folder()).filePath(QStringLiteral("exports"));
    QDir().mkpath(location);
    if (!fixture.boxes().isBoxOpen(ledger::LedgerBoxes::appBox)) {
        fixture.boxes().openBox(ledger::LedgerBoxes::appBox);
    }
    fixture.boxes().put(ledger::LedgerBoxes::appBox, app::ExportSettings::preferenceKey,
                        app::ExportDestination::savedLocation);
    fixture.boxes().put(ledger::LedgerBoxes::appBox, app::ExportSettings::locationKey, location);
    settle(fixture);
    const auto lastMessage = [&] {
        return fixture.services().messages()->history().value(
            fixture.services().messages()->history().size() - 1);
    };

    host->answer(kPassphrase);
    const Held exported = watchFlow(actions._exportAccounts(), host);
    settle(fixture);
    figures.exported.add(exported, QDir::fromNativeSeparators(lastMessage()).section('/', 0, 0));

    const QString file =
        QDir(location).filePath(app::AccountOverviewPageActions::_allAccountsFileName());
    fixture.filePicker().answer(file);
    host->answer(kPassphrase);
    host->answer(QStringLiteral("replace"));
    host->answer(true);
    const Held imported = watchFlow(actions._importAccounts(), host);
    settle(fixture);
    figures.imported.add(imported, lastMessage());

    // The store's own sealing alone, for the share of the export's holds
    // that is its own.
    const Held sealed = watchFlow([](ledger::AccountsStore &store) -> QCoro::Task<void> {
        QCoro::Task<QString> sealing = store.exportAccountsEncrypted(kPassphrase);
        co_await std::move(sealing);
    }(fixture.store()));
    figures.storeSealing.add(sealed, QString());

    // And the store's taking in of that one account alone, from its JSON.
    ledger::Json account;
    {
        QFile in(file);
        const QString plain =
            in.open(QIODevice::ReadOnly)
                ? ledger::CryptoUtils::openEnvelope(QString::fromUtf8(in.readAll()), kPassphrase)
                : QString();
        account = std::move(ledger::json::parse(plain)["accounts"][0]);
    }
    const Held taken =
        watchFlow([](ledger::AccountsStore &store, ledger::Json json) -> QCoro::Task<void> {
            QCoro::Task<void> importing =
                store.importSingleAccountJson(std::move(json), QStringLiteral("replace"));
            co_await std::move(importing);
        }(fixture.store(), std::move(account)));
    figures.storeImport.add(taken, QString());
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per size."),
                                  QStringLiteral("N"), QStringLiteral("5"));
    QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Entries per size."),
                                   QStringLiteral("list"), QStringLiteral("10000,100000"));
    parser.addOptions({runsOption, sizesOption});
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    std::printf("export and import through their flows: the UI thread's longest hold "
                "(median of %d runs; aim: at most the %.0f ms of one frame)\n",
                runs, kFrameMs);
    for (const QString &size : parser.value(sizesOption).split(QLatin1Char(','))) {
        const int entries = size.toInt();
        if (entries <= 0) {
            continue;
        }
        Figures figures;
        for (int i = 0; i < runs; ++i) {
            runOnce(entries, figures);
        }
        std::printf("  %d entries (load %s)\n", entries, qPrintable(loadNow()));
        figures.exported.print("export to the stored location");
        figures.imported.print("import of that file, its one account replaced");
        figures.storeSealing.print("the store's sealing alone");
        figures.storeImport.print("the store's taking in of the one account alone");
        std::fflush(stdout);
    }
    return 0;
}
