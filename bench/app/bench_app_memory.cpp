// bench_app_memory: the program's resident memory in a real window beside
// offscreen. Each run is a fresh child process that starts the way the
// program does (its own window code, the application object made by the
// engine, no scene graph chosen in the environment), once on the X server
// and once offscreen, the two interleaved, on a fresh home and on homes of one
// account with 1k, 10k and 100k entries over the last three years. It reads
// VmRSS once the accounts are drawn and the start-up is over (and the window
// has stayed idle a moment, as a user looks at it), then again after ten
// single-entry saves. Prints every run, the medians and, given the peer's
// figures, each beside its aim; otherwise the real window beside offscreen.
//
//   bench_app_memory [--runs N] [--sizes 0,1000,10000,100000]
//                    [--peer SIZE=LOAD[/SAVES],...]
//
// The X server: DISPLAY when set, else a virtual one (Xvfb) started for the
// run; without either the real-window figures are skipped with a line saying
// so and the offscreen ones are still printed. Figures only: asserts nothing.
#include "app/bootstrap/app_bootstrap.h"
#include "app_providers.h"
#include "bench_figures.h"
#include "freed_memory.h"
#include "kit/screen/providers.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"
#include "linux_window.h"
#include "process_memory.h"
#include "seed_home.h"
#include "vellum/app.h"
#include "vellum/vellum.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

using bench::waitUntil;

constexpr int kSaves = 10;
// How long the window stays idle before each reading, as the peer comparison
// reads memory once the screen has been still a while.
constexpr int kSettleMs = 2000;

void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kSettleMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Asks the window for a frame and waits until it is drawn; false when none
// comes.
bool nextFrame(QWindow *window)
{
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (quick == nullptr) {
        return false;
    }
    bool drawn = false;
    const QMetaObject::Connection c =
        QObject::connect(quick, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    quick->update();
    const bool ok = waitUntil([&] { return drawn; }, 20000);
    QObject::disconnect(c);
    return ok;
}

// ---- the child: one start of the program --------------------------------

// "seed N": stores the home's account; "measure": prints the two readings.
int child(char **argv)
{
    const std::string mode = argv[2];
    // As the program starts.
    host::keepFreedMemoryReturned();
    const std::filesystem::path data =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "data";
    vellum::Project project = vellum::Project::fromDataFolder(data.string());
    host::LinuxWindow window(project);
    if (!window.open(QStringLiteral("Ledgerwick"), QPoint(10, 10), QSize(450, 1010))) {
        std::fprintf(stderr, "the app's view could not be made\n");
        return 1;
    }
    app::ProviderContainer *container = nullptr;
    if (!waitUntil([&] { return (container = bench::appProviders()) != nullptr; }, 120000)) {
        std::fprintf(stderr, "no providers\n");
        return 1;
    }
    ledger::AccountsStore &store = container->accountsStore();
    ledger::waitForTask(store.whenStarted());
    if (!waitUntil([] { return app::AppBootstrap::deferredStartupTasksFinished(); }, 120000)) {
        std::fprintf(stderr, "the deferred start-up did not end\n");
        return 1;
    }
    if (mode == "seed") {
        bench::seedOverThreeYears(store, std::atoi(argv[3]));
        std::printf("seeded %d\n", int(store.accounts().first().state()->transactions().size()));
        return 0;
    }
    if (!nextFrame(window.window())) {
        std::fprintf(stderr, "no frame after the load\n");
        return 1;
    }
    settle();
    const double afterLoad = bench::statusMiB("VmRSS");
    const auto accounts = store.accounts();
    if (accounts.isEmpty()) {
        std::printf("load %.1f\n", afterLoad);
        return 0;
    }
    for (int i = 0; i < kSaves; ++i) {
        accounts.first().state()->addTransaction(ledger::TransactionCategory::Spend, 1.5,
                                                 QStringLiteral("Coffee"), {});
        ledger::waitForTask(store.waitForSaves());
        if (!nextFrame(window.window())) {
            std::fprintf(stderr, "no frame after a save\n");
            return 1;
        }
    }
    settle();
    std::printf("load %.1f saves %.1f\n", afterLoad, bench::statusMiB("VmRSS"));
    return 0;
}

// ---- the parent ----------------------------------------------------------

struct Reading
{
    double load = -1;
    double saves = -1;
};

QProcessEnvironment homeEnvironment(const QString &home, const QString &display)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
    // The scene graph is the engine's choice, as for a user's start.
    env.remove("QT_QUICK_BACKEND");
    env.remove("QSG_RHI_BACKEND");
    // No keyring in a benchmark: protected storage uses its owner-only file.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    if (display.isEmpty()) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
    } else {
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
    }
    return env;
}

// Runs a child on `home`; nullopt when it failed, with its error printed.
std::optional<QString> runChild(const QString &home, const QString &display,
                                const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(homeEnvironment(home, display));
    p.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        std::fprintf(stderr, "  a run did not end within 5 minutes\n");
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "  a run failed: %s\n",
                     p.readAllStandardError().trimmed().constData());
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool copyFolder(const QString &from, const QString &to)
{
    QProcess cp;
    cp.start("cp", {"-a", from + "/.", to});
    return cp.waitForFinished(120000) && cp.exitCode() == 0;
}

// One measured start on a copy of `seeded`, so that every run starts from the
// same bytes.
std::optional<Reading> measure(const QString &seeded, const QString &display)
{
    QTemporaryDir home;
    if (!copyFolder(seeded, home.path())) {
        std::fprintf(stderr, "  the seeded home could not be copied\n");
        return std::nullopt;
    }
    const std::optional<QString> line = runChild(home.path(), display, {"measure"});
    if (!line) {
        return std::nullopt;
    }
    const QStringList words = line->split(u' ');
    Reading r;
    if (words.size() >= 2 && words.at(0) == "load") {
        r.load = words.at(1).toDouble();
    }
    if (words.size() >= 4 && words.at(2) == "saves") {
        r.saves = words.at(3).toDouble();
    }
    return r;
}

// A virtual X server for the run, or the one DISPLAY names.
class Display
{
public:
    Display()
    {
        m_name = qEnvironmentVariable("DISPLAY");
        if (!m_name.isEmpty()) {
            m_how = QStringLiteral("the X server at DISPLAY=%1").arg(m_name);
            return;
        }
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
            m_why = "DISPLAY is not set and Xvfb is not installed";
            return;
        }
        m_xvfb.start("Xvfb",
                     {"-displayfd", "1", "-screen", "0", "1280x1040x24", "-nolisten", "tcp"});
        QByteArray number;
        QElapsedTimer t;
        t.start();
        while (!number.contains('\n') && t.elapsed() < 10000 &&
               m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.waitForReadyRead(200);
            number += m_xvfb.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            m_why = "Xvfb did not start within 10 s";
            return;
        }
        m_name = ':' + QString::fromLatin1(number.trimmed());
        m_how = QStringLiteral("a virtual X server (Xvfb %1)").arg(m_name);
    }
    ~Display()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000)) {
                m_xvfb.kill();
                m_xvfb.waitForFinished();
            }
        }
    }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // Empty when there is no X server, and why().
    [[nodiscard]] QString name() const { return m_why.isEmpty() ? m_name : QString(); }
    [[nodiscard]] QString why() const { return m_why; }
    [[nodiscard]] QString how() const { return m_how; }
    void fail(const QString &why) { m_why = why; }

private:
    QProcess m_xvfb;
    QString m_name;
    QString m_how;
    QString m_why;
};

double median(QList<double> values)
{
    values.removeIf([](double v) { return v < 0; });
    if (values.isEmpty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly)) {
        return "unknown";
    }
    const QList<QByteArray> words = file.readAll().split(' ');
    return QStringLiteral("%1 %2 %3 (%4 processors)")
        .arg(QString::fromLatin1(words.value(0)), QString::fromLatin1(words.value(1)),
             QString::fromLatin1(words.value(2)))
        .arg(QThread::idealThreadCount());
}

struct PeerFigure
{
    double load = -1;
    double saves = -1;
};

struct Options
{
    int runs = 3;
    QList<int> sizes{0, 1000, 10000, 100000};
    QMap<int, PeerFigure> peer;
};

std::optional<Options> parseOptions(const QStringList &args)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString value = args.value(i + 1);
        bool ok = true;
        if (args.at(i) == "--runs") {
            o.runs = value.toInt(&ok);
            ok = ok && o.runs > 0;
        } else if (args.at(i) == "--sizes") {
            o.sizes.clear();
            for (const QString &size : value.split(u',')) {
                o.sizes.append(size.toInt(&ok));
                ok = ok && o.sizes.last() >= 0;
                if (!ok) {
                    break;
                }
            }
        } else if (args.at(i) == "--peer") {
            for (const QString &item : value.split(u',')) {
                const QStringList sizeAndFigures = item.split(u'=');
                const QStringList figures = sizeAndFigures.value(1).split(u'/');
                bool sizeOk = false;
                bool loadOk = false;
                const int size = sizeAndFigures.value(0).toInt(&sizeOk);
                PeerFigure f;
                f.load = figures.value(0).toDouble(&loadOk);
                f.saves = figures.size() > 1 ? figures.at(1).toDouble(&ok) : -1;
                ok = ok && sizeOk && loadOk && sizeAndFigures.size() == 2;
                if (!ok) {
                    break;
                }
                o.peer.insert(size, f);
            }
        } else {
            return std::nullopt;
        }
        if (!ok) {
            return std::nullopt;
        }
        ++i;
    }
    return o;
}

QString sizeName(int size)
{
    return size == 0 ? QStringLiteral("fresh home") : QStringLiteral("%1 entries").arg(size);
}

// One figure's line: the real window beside the peer's and its aim, or
// beside offscreen.
void printFigure(const QString &what, double window, double offscreen, double peer, double aim)
{
    const auto mib = [](double v) {
        return v < 0 ? QStringLiteral("-") : QString::number(v, 'f', 0) + " MiB";
    };
    QString line = QStringLiteral("  %1: real window %2, offscreen %3")
                       .arg(what.leftJustified(18), mib(window), mib(offscreen));
    if (peer > 0 && window > 0) {
        line += QStringLiteral("; peer %1 MiB, %2x (aim: <= %3x)")
                    .arg(peer, 0, 'f', 0)
                    .arg(window / peer, 0, 'f', 2)
                    .arg(aim, 0, 'f', 1);
    } else if (window > 0 && offscreen > 0) {
        line += QStringLiteral(" (real window %1x offscreen; no peer figure given)")
                    .arg(window / offscreen, 0, 'f', 2);
    }
    std::printf("%s\n", qPrintable(line));
}

int parent(const Options &options)
{
    Display display;
    std::printf("resident memory (VmRSS), %d interleaved runs each, load %s\n", options.runs,
                qPrintable(loadAverage()));
    if (display.name().isEmpty()) {
        std::printf("real window: skipped (no X server: %s); offscreen only\n",
                    qPrintable(display.why()));
    } else {
        std::printf("real window: %s\n", qPrintable(display.how()));
    }
    std::fflush(stdout);
    for (const int size : options.sizes) {
        QTemporaryDir seeded;
        QDir(seeded.path()).mkpath("Documents");
        // The first start on a home does its one-time work; it is not measured.
        runChild(seeded.path(), QString(), {"measure"});
        if (size > 0) {
            runChild(seeded.path(), QString(), {"seed", QString::number(size)});
        }
        std::printf("%s:\n", qPrintable(sizeName(size)));
        QList<double> windowLoad, windowSaves, offLoad, offSaves;
        for (int run = 0; run < options.runs; ++run) {
            // Interleaved, the one measured first alternating.
            for (int k = 0; k < 2; ++k) {
                const bool real = (k == 0) == (run % 2 == 0);
                if (real && display.name().isEmpty()) {
                    continue;
                }
                const std::optional<Reading> r =
                    measure(seeded.path(), real ? display.name() : QString());
                if (!r && real && windowLoad.isEmpty()) {
                    display.fail("the program could not start on " + display.how());
                    std::printf("real window: skipped from here (%s)\n", qPrintable(display.why()));
                }
                if (!r) {
                    continue;
                }
                const QString saves =
                    r->saves < 0
                        ? QString()
                        : QStringLiteral(", after ten saves %1 MiB").arg(r->saves, 6, 'f', 1);
                std::printf("    %-11s after the load %6.1f MiB%s\n",
                            real ? "real window" : "offscreen", r->load, qPrintable(saves));
                (real ? windowLoad : offLoad).append(r->load);
                (real ? windowSaves : offSaves).append(r->saves);
            }
            std::fflush(stdout);
        }
        const PeerFigure peer = options.peer.value(size);
        const double aim = size >= 100000 ? 1.5 : 1.2;
        printFigure("after the load", median(windowLoad), median(offLoad), peer.load, aim);
        if (size > 0) {
            printFigure("after ten saves", median(windowSaves), median(offSaves), peer.saves, aim);
        }
        std::fflush(stdout);
    }
    std::printf("load at the end %s\n", qPrintable(loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        return child(argv);
    }
    QCoreApplication application(argc, argv);
    const std::optional<Options> options = parseOptions(application.arguments().mid(1));
    if (!options) {
        std::printf("usage: bench_app_memory [--runs N] [--sizes 0,1000,10000,100000]\n"
                    "                        [--peer SIZE=LOAD[/SAVES],...]\n"
                    "Starts the program in a real window (DISPLAY, or a virtual X server) and\n"
                    "offscreen, N times each (3 when not given), on a fresh home and on homes of\n"
                    "one account with the given numbers of entries over three years, and prints\n"
                    "the resident memory after the load and after ten single-entry saves. With\n"
                    "--peer (MiB, e.g. 0=98,1000=97/103) each real-window median is printed\n"
                    "beside the peer's and its aim (1.2x, 1.5x from 100000 entries).\n");
        return 2;
    }
    return parent(*options);
}
