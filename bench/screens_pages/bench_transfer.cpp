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
#include "fixture/export_doubles.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/sponsored_content.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/store/accounts_store.h"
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
#include <memory>
#include <vector>

namespace {

const QString kPassphrase = QStringLiteral("bench pass");
constexpr double kFrameMs = 16.0;

// No sponsored page gets in the way of the timings.
class NoSponsoredContent final : public app::SponsoredContent
{
public:
    QCoro::Task<bool> showAdIfAllowed() override { co_return false; }
    QCoro::Task<void> showOnFirstInteraction() override { co_return; }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

QString loadNow()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("?");
    }
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Held
{
    double totalMs = 0;
    double longestMs = 0;
    bool ended = false;
};

// Runs the flow on the event loop with a 1 ms heartbeat beside it: the
// longest time between two beats, less the beat, is the longest hold.
Held watchFlow(QCoro::Task<void> flow)
{
    Held held;
    auto done = std::make_shared<bool>(false);
    QElapsedTimer heartbeat;
    qint64 longestNs = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestNs = std::max(longestNs, heartbeat.nsecsElapsed());
        heartbeat.restart();
    });
    QElapsedTimer total;
    total.start();
    heartbeat.start();
    beat.start();
    [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *d = true;
    }(std::move(flow), done);
    longestNs = std::max(longestNs, heartbeat.nsecsElapsed());
    QDeadlineTimer deadline(120000);
    while (!*done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    longestNs = std::max(longestNs, heartbeat.nsecsElapsed());
    held.totalMs = double(total.nsecsElapsed()) / 1e6;
    held.longestMs = std::max(0.0, double(longestNs) / 1e6 - 1.0);
    held.ended = *done;
    return held;
}

// Lets the store finish what the flow left running (its saves).
void settle(screens::ScreenFixture &fixture)
{
    ledger::waitForTask(fixture.store().waitForSaves());
    QCoreApplication::processEvents();
}

struct Figures
{
    std::vector<double> exportHeld, exportMs, importHeld, importMs, storeSealHeld;
    QString exportMessage, importMessage;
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

    host->answer(kPassphrase);
    const Held exported = watchFlow(actions._exportAccounts());
    settle(fixture);
    figures.exportHeld.push_back(exported.longestMs);
    figures.exportMs.push_back(exported.totalMs);
    figures.exportMessage = fixture.services().messages()->history().value(0);

    const QString file =
        QDir(location).filePath(app::AccountOverviewPageActions::_allAccountsFileName());
    fixture.filePicker().answer(file);
    host->answer(kPassphrase);
    host->answer(QStringLiteral("replace"));
    host->answer(true);
    const Held imported = watchFlow(actions._importAccounts());
    settle(fixture);
    figures.importHeld.push_back(imported.longestMs);
    figures.importMs.push_back(imported.totalMs);
    figures.importMessage =
        fixture.services().messages()->history().mid(1).join(QStringLiteral(" | "));

    // The store's own steps alone, for the share of the holds that is theirs.
    const Held sealed = watchFlow([](ledger::AccountsStore &store) -> QCoro::Task<void> {
        QCoro::Task<QString> sealing = store.exportAccountsEncrypted(kPassphrase);
        co_await std::move(sealing);
    }(fixture.store()));
    figures.storeSealHeld.push_back(sealed.longestMs);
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
        std::printf("    export: %.0f ms, UI thread held at most %.1f ms (frame: %.0f ms) -> "
                    "\"%s\"\n",
                    median(figures.exportMs), median(figures.exportHeld), kFrameMs,
                    qPrintable(figures.exportMessage.left(40)));
        std::printf("    import: %.0f ms, UI thread held at most %.1f ms (frame: %.0f ms) -> "
                    "\"%s\"\n",
                    median(figures.importMs), median(figures.importHeld), kFrameMs,
                    qPrintable(figures.importMessage));
        std::printf("    the store's sealing alone: UI thread held at most %.1f ms\n",
                    median(figures.storeSealHeld));
        std::fflush(stdout);
    }
    return 0;
}
