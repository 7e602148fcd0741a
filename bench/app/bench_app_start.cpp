// bench_app_start: starts the engine with the real app library, offscreen,
// in a fresh child process per run, on an empty home and on homes holding
// one account with 10,000 and with 100,000 entries. Prints milliseconds from
// the child's main() to the first frame, to the first frame that shows the
// stored accounts, to the end of the accounts store's start-up and to the end
// of the deferred start-up chain, and the medians beside the empty home's;
// and the bytes a launch reads beside the size of the stored copies.
//
//   bench_app_start [runs]      (default 5)
//   bench_app_start reads       (the bytes read at launch only)
#include "app/bootstrap/app_bootstrap.h"
#include "app_providers.h"
#include "bench_figures.h"
#include "common/register_all_plugins.h"
#include "kit/screen/providers.h"
#include "ledger/records/account.h"
#include "ledger/records/account_state.h"
#include "ledger/records/transaction_entry.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"
#include "process_memory.h"
#include "seed_home.h"
#include "vellum/app.h"
#include "vellum/vellum.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>

namespace {

using bench::median;
using bench::waitUntil;

QElapsedTimer g_clock;

struct Project
{
    QByteArray assets, icu, library;
    VellumProject project{};
    explicit Project(const QString &data)
        : assets((data + "/vellum_assets").toUtf8())
        , icu((data + "/icudtl.dat").toUtf8())
        , library((data + "/app.so").toUtf8())
    {
        project.struct_size = sizeof(VellumProject);
        project.assets_path = assets.constData();
        project.icu_data_path = icu.constData();
        project.app_library_path = library.constData();
    }
};

QString dataFolder()
{
    return QCoreApplication::applicationDirPath() + "/data";
}

void onFrame(void *flag)
{
    *static_cast<qint64 *>(flag) = g_clock.nsecsElapsed();
}

// ---- resident memory ----

// The resident memory after the load, and after ten single-entry saves.
QString measureMemory(ledger::AccountsStore &store)
{
    const double afterLoad = bench::statusMiB("VmRSS");
    const auto accounts = store.accounts();
    if (accounts.isEmpty()) {
        return QStringLiteral("no account");
    }
    for (int i = 0; i < 10; ++i) {
        accounts.first().state()->addTransaction(ledger::TransactionCategory::Spend, 1.5,
                                                 QStringLiteral("Coffee"), {});
        ledger::waitForTask(store.waitForSaves());
    }
    return QStringLiteral("rss_load_mib %1 rss_ten_saves_mib %2")
        .arg(afterLoad, 0, 'f', 1)
        .arg(bench::statusMiB("VmRSS"), 0, 'f', 1);
}

// ---- Bytes read at launch ----

// The bytes the process has read so far (rchar: every read call, from files
// and elsewhere); -1 when unknown.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

// The stored copies of the ledger in a home: the preference file and the
// two box files, by name, with their sizes.
QList<QPair<QString, qint64>> storedCopies(const QString &home)
{
    QList<QPair<QString, qint64>> copies;
    QDirIterator it(home, {"preferences.json", "appbox.burrow", "transactions.burrow"},
                    QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        copies.append({info.fileName(), info.size()});
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

// ---- Launch to the accounts drawn ----

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item == nullptr) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The time from main() to the first frame that shows the overview with the
// store's accounts: the count of accounts shown (it stays blank while the
// load runs), then the next frame drawn. -1 when that never comes.
qint64 accountsDrawnNs(VellumViewControllerRef controller, ledger::AccountsStore &store)
{
    auto *binding = vellum::AppBinding::instance();
    QQuickWindow *window = binding != nullptr ? binding->window() : nullptr;
    if (window == nullptr) {
        std::fprintf(stderr, "no window\n");
        return -1;
    }
    const bool shown = waitUntil([&] {
        if (store.loadStatus() == ledger::AccountsStore::LoadStatus::Pending) {
            return false;
        }
        QQuickItem *total = findItem(window->contentItem(), "stat_total");
        return total != nullptr &&
               total->property("text").toString() == QString::number(store.accounts().size());
    });
    if (!shown) {
        QQuickItem *total = findItem(window->contentItem(), "stat_total");
        std::fprintf(stderr, "store started: %d, accounts: %d, count shown: \"%s\"\n",
                     int(store.startupFinished()), int(store.accounts().size()),
                     total != nullptr ? qPrintable(total->property("text").toString()) : "none");
        return -1;
    }
    qint64 frame = -1;
    VellumEngineSetNextFrameCallback(VellumViewControllerGetEngine(controller), onFrame, &frame);
    VellumViewControllerForceRedraw(controller);
    waitUntil([&] { return frame >= 0; });
    return frame;
}

// One start in this process: "measure" or "seed <entries>".
int child(int argc, char **argv)
{
    const QString mode = argv[2];
    QGuiApplication application(argc, argv);
    Project project(dataFolder());
    VellumViewControllerRef controller = VellumViewControllerCreate(450, 975, &project.project);
    if (!controller) {
        std::fprintf(stderr, "no view\n");
        return 1;
    }
    // The plugins the program registers, in its order.
    RegisterAllPlugins(VellumViewControllerGetEngine(controller));
    RegisterLinuxOnlyPlugins(VellumViewControllerGetEngine(controller));
    qint64 firstFrame = -1;
    VellumEngineSetNextFrameCallback(VellumViewControllerGetEngine(controller), onFrame,
                                     &firstFrame);
    if (!waitUntil([&] { return firstFrame >= 0; })) {
        std::fprintf(stderr, "no first frame\n");
        return 1;
    }
    app::ProviderContainer *container = bench::appProviders();
    if (!container) {
        std::fprintf(stderr, "no providers\n");
        return 1;
    }
    ledger::AccountsStore &store = container->accountsStore();
    const qint64 drawn = accountsDrawnNs(controller, store);
    if (drawn < 0) {
        std::fprintf(stderr, "the accounts were not drawn\n");
        return 1;
    }
    ledger::waitForTask(store.whenStarted());
    const qint64 loaded = g_clock.nsecsElapsed();
    waitUntil([] { return app::AppBootstrap::deferredStartupTasksFinished(); });
    const qint64 deferred = g_clock.nsecsElapsed();

    if (mode == "reads") {
        // Until the start's work on workers ends too ("transactions" opens
        // on one after the load).
        QThreadPool::globalInstance()->waitForDone(30000);
        std::printf("read_bytes %lld\n", static_cast<long long>(bytesReadSoFar()));
    } else if (mode == "seed-years") {
        bench::seedOverThreeYears(store, QString(argv[3]).toInt());
        std::printf("seeded %d\n", int(store.accounts().first().state()->transactions().size()));
    } else if (mode == "memory") {
        std::printf("%s\n", qPrintable(measureMemory(store)));
    } else if (mode == "seed") {
        const ledger::DateTime now = ledger::DateTime::now();
        bench::seedOneAccount(store, QString(argv[3]).toInt(), [&](int) { return now; });
        std::printf("seeded %d\n",
                    int(store.byId("1700000000000000")->state()->transactions().size()));
    } else {
        std::printf("first_frame_ms %.1f accounts_drawn_ms %.1f deferred_ms %.1f "
                    "store_loaded_ms %.1f\n",
                    firstFrame / 1e6, drawn / 1e6, deferred / 1e6, loaded / 1e6);
    }
    VellumViewControllerDestroy(controller);
    return 0;
}

QProcessEnvironment homeEnvironment(const QString &home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    // No keyring in a benchmark: protected storage uses its owner-only file.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

QString runChild(const QString &home, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(homeEnvironment(home));
    p.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + args);
    p.waitForFinished(300000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "child failed: %s\n", p.readAllStandardError().constData());
    }
    return out;
}

// The app's resident memory on a home of one account with 100k entries over
// three years: after the load and after ten single-entry saves, medians of
// three starts beside their aims.
void runMemory()
{
    QTemporaryDir home;
    QDir(home.path()).mkpath("Documents");
    runChild(home.path(), {"measure"});
    std::printf("resident memory, 1 account x 100000 entries over three years:\n  %s\n",
                qPrintable(runChild(home.path(), {"seed-years", "100000"})));
    QList<double> afterLoad;
    QList<double> afterSaves;
    for (int i = 0; i < 3; ++i) {
        const QString line = runChild(home.path(), {"memory"});
        std::printf("  %s\n", qPrintable(line));
        const QStringList words = line.split(u' ');
        if (words.size() == 4) {
            afterLoad.append(words.at(1).toDouble());
            afterSaves.append(words.at(3).toDouble());
        }
    }
    std::printf("resident memory, medians of %lld: after the load %.0f MiB (aim: <= 200 MiB); "
                "after ten single-entry saves %.0f MiB (aim: <= 250 MiB)\n",
                static_cast<long long>(afterLoad.size()), median(afterLoad), median(afterSaves));
    std::fflush(stdout);
}

// The median bytes read by three launches on the home.
double launchReadBytes(const QString &home)
{
    QList<double> reads;
    for (int i = 0; i < 3; ++i) {
        const QStringList words = runChild(home, {"reads"}).split(u' ');
        if (words.size() == 2 && words.first() == "read_bytes") {
            reads.append(words.at(1).toDouble());
        }
    }
    return median(reads);
}

// The bytes a launch reads beyond an empty home's, beside the size of the
// stored copies it has to read.
void printLaunchReads(double emptyRead, double read, const QString &home, int entries)
{
    qint64 stored = 0;
    QStringList parts;
    for (const auto &[name, size] : storedCopies(home)) {
        stored += size;
        parts.append(QStringLiteral("%1 %2 MB").arg(name).arg(double(size) / 1e6, 0, 'f', 1));
    }
    const double ledgerRead = read - emptyRead;
    std::printf("launch reads, 1 account x %d entries: %.1f MB beyond an empty home's launch "
                "(%.1f MB); the stored copies hold %.1f MB (%s): %.2fx (aim: each copy read at "
                "most once, <= 1.00x)\n",
                entries, ledgerRead / 1e6, emptyRead / 1e6, double(stored) / 1e6,
                qPrintable(parts.join(QStringLiteral(", "))),
                stored > 0 ? ledgerRead / double(stored) : 0.0);
}

// The bytes read at launch alone: an empty home and one of 100k entries.
void runReads()
{
    QTemporaryDir empty;
    QDir(empty.path()).mkpath("Documents");
    runChild(empty.path(), {"measure"});
    const double emptyRead = launchReadBytes(empty.path());
    QTemporaryDir home;
    QDir(home.path()).mkpath("Documents");
    runChild(home.path(), {"measure"});
    runChild(home.path(), {"seed", "100000"});
    printLaunchReads(emptyRead, launchReadBytes(home.path()), home.path(), 100000);
}

void printAccountsDrawn(const QList<double> &medians)
{
    if (medians.size() != 3 || medians.first() <= 0) {
        return;
    }
    std::printf("launch to the accounts drawn, medians: no data %.1f ms; 10k %.1f ms (%.2fx); "
                "100k %.1f ms (%.2fx; aim: within 1.5x of no data)\n",
                medians.at(0), medians.at(1), medians.at(1) / medians.at(0), medians.at(2),
                medians.at(2) / medians.at(0));
}

} // namespace

int main(int argc, char **argv)
{
    g_clock.start();
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        return child(argc, argv);
    }
    QCoreApplication application(argc, argv);
    const QByteArray argument = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (argument == "memory") {
        runMemory();
        return 0;
    }
    if (argument == "reads") {
        runReads();
        return 0;
    }
    bool ok = true;
    const int requestedRuns = argument.isEmpty() ? 5 : argument.toInt(&ok);
    if (argument == "--help" || argument == "-h" || !ok || requestedRuns < 1 || argc > 2) {
        std::printf(
            "usage: bench_app_start [RUNS]\n"
            "Starts the app offscreen RUNS times (5 when not given) on a home with no\n"
            "data and on ones with 1 account x 10000 and x 100000 entries, and prints\n"
            "the time from main to the first frame, to the accounts drawn, to the store's\n"
            "start-up and to the end of the deferred start-up, and the medians side by\n"
            "side; then the resident memory on a home of 100000 entries over three years\n"
            "after the load and after ten saves (\"bench_app_start memory\" runs only that).\n"
            "Each home's launch also prints the bytes it reads beside the size of the\n"
            "stored copies (\"bench_app_start reads\" runs only that, at 100000 entries).\n");
        return argument == "--help" || argument == "-h" ? 0 : 2;
    }
    const int runs = requestedRuns;
    std::printf("app start, offscreen, %d runs each (ms from main to the event)\n", runs);
    // The median first frame of each home, for the ratio to the empty one.
    QList<double> firstFrames;
    QList<double> drawnMedians;
    double emptyRead = 0;
    for (const int entries : {0, 10000, 100000}) {
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        // The first start on a home does the one-time clean-up; it is not timed.
        runChild(home.path(), {"measure"});
        if (entries > 0) {
            std::printf("  %s\n",
                        qPrintable(runChild(home.path(), {"seed", QString::number(entries)})));
        }
        if (entries > 0) {
            std::printf("home with 1 account x %d entries:\n", entries);
        } else {
            std::printf("home with no data:\n");
        }
        QList<double> frames;
        QList<double> drawn;
        for (int i = 0; i < runs; ++i) {
            const QString line = runChild(home.path(), {"measure"});
            std::printf("  %s\n", qPrintable(line));
            const QStringList words = line.split(u' ');
            if (words.size() >= 4 && words.first() == "first_frame_ms") {
                frames.append(words.at(1).toDouble());
                drawn.append(words.at(3).toDouble());
            }
        }
        firstFrames.append(median(frames));
        drawnMedians.append(median(drawn));
        const double read = launchReadBytes(home.path());
        if (entries == 0) {
            emptyRead = read;
        } else {
            printLaunchReads(emptyRead, read, home.path(), entries);
        }
    }
    printAccountsDrawn(drawnMedians);
    if (firstFrames.size() == 3 && firstFrames.first() > 0) {
        std::printf("first frame, medians: no data %.1f ms; 10k %.1f ms (%.2fx); 100k %.1f ms "
                    "(%.2fx; aim: within 1.2x of no data)\n",
                    firstFrames.at(0), firstFrames.at(1), firstFrames.at(1) / firstFrames.at(0),
                    firstFrames.at(2), firstFrames.at(2) / firstFrames.at(0));
    }
    runMemory();
    return 0;
}
