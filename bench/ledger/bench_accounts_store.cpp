// Save and load figures of the accounts store on real files: the preference
// file and the two boxes, synced as the app syncs them. Prints figures only.
#include "burrow/burrow.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "ledger/storage/accounts_crypto.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/errors.h"
#include "ledger/util/wait_for_task.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "process_memory.h"
#include "save_limit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace ledger;

namespace {

using bench::resetPeakMemory;
using bench::SaveLimit;
using bench::statOf;
using bench::statusMiB;

struct Config
{
    const char *name;
    int accounts;
    int entriesPerAccount;
};

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Where the time of opening the store went: the box "appBox", the
// preference file, and the store's own load (read, open, parse, take in).
struct OpenSplit
{
    qint64 boxNs = 0;
    qint64 preferencesNs = 0;
    qint64 storeNs = 0;
};

std::unique_ptr<AccountsStore> openStore(const QString &dir,
                                         const std::shared_ptr<plugins::ProtectedStorage> &keys,
                                         OpenSplit *split = nullptr)
{
    OpenSplit parts;
    QElapsedTimer t;
    t.start();
    burrow::Burrow().init((dir + "/boxes").toStdString());
    auto boxes = LedgerBoxes::overBurrow(burrow::Burrow());
    boxes->openBox(LedgerBoxes::appBox);
    parts.boxNs = t.nsecsElapsed();
    t.restart();
    AccountsStoreServices services;
    services.protectedStorage = keys;
    services.preferences =
        LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(dir + "/prefs.json"));
    parts.preferencesNs = t.nsecsElapsed();
    t.restart();
    services.boxes = boxes;
    auto store = std::make_unique<AccountsStore>(std::move(services));
    waitForTask(store->whenStarted());
    parts.storeNs = t.nsecsElapsed();
    if (split != nullptr) {
        *split = parts;
    }
    return store;
}

void closeStore(std::unique_ptr<AccountsStore> &store)
{
    waitForTask(store->waitForSaves());
    store.reset();
    burrow::Burrow().close();
}

// The same number of synced writes of the same bytes, without any encoding:
// what a save cannot beat.
qint64 writeLimitNs(const QString &dir, int writes, qint64 bytes)
{
    const QByteArray chunk(int(bytes / std::max(writes, 1)), 'x');
    QFile file(dir + "/limit.bin");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return 0;
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < writes; ++i) {
        file.write(chunk);
        file.flush();
        ::fdatasync(file.handle());
    }
    return t.nsecsElapsed();
}

// Reading the stored list's sealed bytes from a file and decrypting them,
// without parsing: what a load cannot beat. Run while the store is open.
qint64 readAndOpenNs(const QString &dir, plugins::ProtectedStorage &keys)
{
    const BoxRead sealed = LedgerBoxes::overBurrow(burrow::Burrow())
                               ->getUtf8(LedgerBoxes::appBox, AccountsStore::accountsKey);
    const auto keyText = waitForTask(keys.read("data_encryption_key"));
    if (sealed.kind != BoxRead::Kind::Text || !keyText) {
        return 0;
    }
    const QByteArray key = QByteArray::fromBase64(keyText->toLatin1());
    QFile out(dir + "/sealed.bin");
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(sealed.utf8.data(), qint64(sealed.utf8.size())) != qint64(sealed.utf8.size())) {
        return 0;
    }
    out.close();
    QElapsedTimer t;
    t.start();
    QFile in(dir + "/sealed.bin");
    if (!in.open(QIODevice::ReadOnly)) {
        return 0;
    }
    std::string text(std::size_t(in.size()), '\0');
    if (in.read(text.data(), qint64(text.size())) != qint64(text.size())) {
        return 0;
    }
    AccountsCrypto::decryptUtf8InPlace(text, key);
    return t.nsecsElapsed();
}

// What a save wrote, seen from outside: the files of the data folder whose
// size or time changed, and the bytes they took (a replaced file in whole,
// an appended box file by its growth).
struct FolderState
{
    QHash<QString, QPair<qint64, QDateTime>> files;

    static FolderState of(const QString &dir)
    {
        FolderState state;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            state.files.insert(info.filePath(), {info.size(), info.lastModified()});
        }
        return state;
    }
};

struct Written
{
    int files = 0;
    qint64 bytes = 0;
};

Written writtenBetween(const FolderState &before, const FolderState &after)
{
    Written written;
    for (auto it = after.files.cbegin(); it != after.files.cend(); ++it) {
        const auto old = before.files.constFind(it.key());
        if (old != before.files.cend() && *old == it.value()) {
            continue;
        }
        ++written.files;
        const bool appended = it.key().contains(QStringLiteral("/boxes/")) &&
                              old != before.files.cend() && it.value().first >= old->first;
        written.bytes += appended ? it.value().first - old->first : it.value().first;
    }
    return written;
}

// How long the UI thread was held by one edit and its save, timed from
// outside: the edit call itself plus the longest stretch the event loop went
// without running a 1 ms heartbeat while the save ran.
struct SaveFigures
{
    qint64 blockedNs = 0;
    qint64 durableNs = 0;
    Written written;
    // The same save's limit (SaveLimit), when measured.
    qint64 limitNs = 0;
};

qint64 median(QList<qint64> values)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

SaveFigures measureSaves(AccountsStore &store, const Account &account, const QString &dir = {},
                         SaveLimit *limit = nullptr)
{
    QList<qint64> blocked;
    QList<qint64> durable;
    QList<qint64> limits;
    SaveFigures figures;
    for (int i = 0; i < 7; ++i) {
        const FolderState before = dir.isEmpty() ? FolderState() : FolderState::of(dir);
        if (limit != nullptr) {
            limit->before();
        }
        QElapsedTimer heartbeat;
        qint64 longestGap = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, heartbeat.nsecsElapsed());
            heartbeat.restart();
        });
        QElapsedTimer t;
        t.start();
        account.state()->addTransaction(TransactionCategory::Spend, 1, "edit", {});
        const qint64 editNs = t.nsecsElapsed();
        heartbeat.start();
        beat.start();
        waitForTask(store.waitForSaves());
        durable.append(t.nsecsElapsed());
        beat.stop();
        // The heartbeat's own interval is not time the thread was held.
        blocked.append(editNs + std::max<qint64>(0, longestGap - 1'000'000));
        if (!dir.isEmpty()) {
            figures.written = writtenBetween(before, FolderState::of(dir));
        }
        if (limit != nullptr) {
            limits.append(limit->replay());
        }
    }
    figures.blockedNs = median(blocked);
    figures.durableNs = median(durable);
    figures.limitNs = median(limits);
    return figures;
}

// The longest stretch the UI thread's event loop went without running a 1 ms
// heartbeat while the task ran, and the task's whole time.
template<typename T> struct Watched
{
    T result;
    qint64 longestGapNs = 0;
    qint64 totalNs = 0;
};

template<typename T> Watched<T> watchUiThread(const std::function<QCoro::Task<T>()> &start)
{
    Watched<T> watched;
    QElapsedTimer heartbeat;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        watched.longestGapNs = std::max(watched.longestGapNs, heartbeat.nsecsElapsed());
        heartbeat.restart();
    });
    QElapsedTimer t;
    t.start();
    heartbeat.start();
    beat.start();
    QCoro::Task<T> task = start();
    watched.longestGapNs = std::max(watched.longestGapNs, heartbeat.nsecsElapsed());
    watched.result = waitForTask(std::move(task));
    watched.totalNs = t.nsecsElapsed();
    watched.longestGapNs =
        std::max<qint64>(0, std::max(watched.longestGapNs, heartbeat.nsecsElapsed()) - 1'000'000);
    return watched;
}

// `ledger-tool store import` of the export into an empty data folder: its
// time and its peak resident memory (0 when the tool is not beside this
// program).
struct ToolImport
{
    qint64 ns = 0;
    double peakMiB = 0;
    int exitCode = -1;
};

ToolImport runToolImport(const QString &file, const QString &passphrase)
{
    ToolImport figures;
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/ledger-tool");
    if (!QFileInfo::exists(tool)) {
        return figures;
    }
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LEDGERWICK_DATA_DIR"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("LW_BENCH_PASSPHRASE"), passphrase);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(file);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    process.start(tool,
                  {QStringLiteral("store"), QStringLiteral("import"),
                   QStringLiteral("--passphrase-env"), QStringLiteral("LW_BENCH_PASSPHRASE")});
    // The child's own high-water mark, read while it runs (the peak the
    // kernel keeps for children also counts the pages of this process that
    // the child shared between fork and exec).
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    while (!process.waitForFinished(20)) {
        QFile file(status);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("VmHWM:")) {
                    figures.peakMiB =
                        std::max(figures.peakMiB,
                                 line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0);
                }
            }
        }
    }
    figures.ns = t.nsecsElapsed();
    figures.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return figures;
}

// What the app's import of a file holds after opening it: the opened text and,
// for a file of one account, that account's JSON.
struct OpenedFile
{
    QString plain;
    std::optional<Json> single;
};

// Export and import of the whole list as the app runs them: sealing on a
// worker, opening on a worker, and the store taking the opened list in; then
// the same file imported by ledger-tool.
void runTransfer(AccountsStore &store)
{
    const QString passphrase = QStringLiteral("bench pass");
    const auto sealed = watchUiThread<QString>(
        [&store, passphrase] { return store.exportAccountsEncrypted(passphrase); });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("export.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(sealed.result.toUtf8()) < 0) {
            return;
        }
    }
    // The app's steps for the same file: read and parsed (is it an envelope?),
    // opened and its list read, then taken in (one account by the chosen
    // mode, any other list in whole) and saved.
    const double heldBefore = statusMiB("VmRSS");
    resetPeakMemory();
    auto opened = watchUiThread<OpenedFile>([&] {
        return CryptoUtils::onWorker([file, passphrase] {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) {
                throw Error(QStringLiteral("cannot read the export"));
            }
            const QString text = QString::fromUtf8(in.readAll());
            (void)json::parse(text).contains("salt");
            OpenedFile opened;
            opened.plain = CryptoUtils::openEnvelope(text, passphrase);
            Json doc = json::parse(opened.plain);
            Json &list = doc["accounts"];
            if (list.is_array() && list.size() == 1) {
                opened.single = std::move(list.front());
            }
            return opened;
        });
    });
    const auto imported = watchUiThread<bool>([&]() -> QCoro::Task<bool> {
        // Named before the awaits: g++ 12 can destroy temporaries of a
        // co_await expression twice.
        QCoro::Task<void> importing =
            opened.result.single ? store.importSingleAccountJson(std::move(*opened.result.single),
                                                                 QStringLiteral("replace"))
                                 : store.importOpenedExport(opened.result.plain);
        co_await std::move(importing);
        QCoro::Task<void> saving = store.waitForSaves();
        co_await std::move(saving);
        co_return true;
    });
    const double importPeak = statusMiB("VmHWM");
    opened.result = OpenedFile();
    const ToolImport tool = runToolImport(file, passphrase);
    std::printf("  export and import (aim: the UI thread never held 50 ms; over ~300 ms a "
                "spinner shows)\n");
    std::printf("    export sealed: %.0f ms, UI thread held at most %.1f ms\n", ms(sealed.totalNs),
                ms(sealed.longestGapNs));
    std::printf("    import read and opened: %.0f ms, UI thread held at most %.1f ms\n",
                ms(opened.totalNs), ms(opened.longestGapNs));
    std::printf("    import taken in and saved: %.0f ms, UI thread held at most %.1f ms\n",
                ms(imported.totalNs), ms(imported.longestGapNs));
    std::printf("    the app's import steps in this process: %.0f ms, peak %.0f MiB (%.0f MiB "
                "above what the process held)\n",
                ms(opened.totalNs + imported.totalNs), importPeak, importPeak - heldBefore);
    if (tool.exitCode == 0) {
        std::printf("    ledger-tool store import of the same file: %.0f ms, peak %.0f MiB (aim: "
                    "at most the app's time and memory for the same import)\n",
                    ms(tool.ns), tool.peakMiB);
    } else {
        std::printf("    ledger-tool store import: not run (exit %d)\n", tool.exitCode);
    }
    std::fflush(stdout);
}

// The steady save beside its limit, measured in the same run.
void printSteadySave(const SaveFigures &saves)
{
    const double ratio = saves.limitNs > 0 ? double(saves.durableNs) / double(saves.limitNs) : 0;
    std::printf("  steady save, edit to durable (median of 7): %.1f ms; its limit (the same "
                "files, bytes, syncs and renames, median of 7): %.1f ms; ratio %.2fx (aim: <= "
                "1.2x)\n",
                ms(saves.durableNs), ms(saves.limitNs), ratio);
}

// The first save after a load, beside the saves that follow it: the store
// opened anew three times, each time one edit two seconds after the load has
// ended (and "transactions" is open), then three more; and one edit made the
// moment the load ends.
struct FirstSaveFigures
{
    qint64 firstNs = 0;
    qint64 steadyNs = 0;
    // From the end of the load until "transactions" was open.
    qint64 boxReadyNs = 0;
    // The first edit made the moment the load ends, without waiting.
    qint64 atOnceNs = 0;
    // First saves (of three) that compacted a box.
    int compacted = 0;
};

constexpr int kFirstEditAfterMs = 2000;

FirstSaveFigures measureFirstSaves(const QString &dir,
                                   const std::shared_ptr<plugins::ProtectedStorage> &keys,
                                   const QString &accountId)
{
    QList<qint64> first;
    QList<qint64> steady;
    QList<qint64> ready;
    QList<qint64> atOnce;
    int compacted = 0;
    for (int run = 0; run < 3; ++run) {
        for (const bool waitForBox : {true, false}) {
            auto store = openStore(dir, keys);
            QElapsedTimer sinceLoad;
            sinceLoad.start();
            const std::optional<Account> account = store->byId(accountId);
            if (!account) {
                closeStore(store);
                return {};
            }
            if (waitForBox) {
                const auto boxes = LedgerBoxes::overBurrow(burrow::Burrow());
                while (!boxes->isBoxOpen(LedgerBoxes::transactionsBox) &&
                       sinceLoad.elapsed() < 60'000) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    QThread::msleep(1);
                }
                ready.append(sinceLoad.nsecsElapsed());
                // A user's first edit comes a moment after the accounts are
                // drawn (a tile opened, a dialog filled in): two seconds.
                while (sinceLoad.elapsed() < kFirstEditAfterMs) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    QThread::msleep(1);
                }
            }
            const auto inodes = [&dir] {
                return std::pair(statOf(dir + "/boxes/appbox.burrow").inode,
                                 statOf(dir + "/boxes/transactions.burrow").inode);
            };
            const auto before = inodes();
            QElapsedTimer t;
            t.start();
            account->state()->addTransaction(TransactionCategory::Spend, 1, "first", {});
            waitForTask(store->waitForSaves());
            (waitForBox ? first : atOnce).append(t.nsecsElapsed());
            if (waitForBox && inodes() != before) {
                ++compacted;
            }
            if (waitForBox) {
                for (int i = 0; i < 3; ++i) {
                    t.restart();
                    account->state()->addTransaction(TransactionCategory::Spend, 1, "next", {});
                    waitForTask(store->waitForSaves());
                    steady.append(t.nsecsElapsed());
                }
            }
            closeStore(store);
        }
    }
    return {median(first), median(steady), median(ready), median(atOnce), compacted};
}

void printFirstSaves(const FirstSaveFigures &f)
{
    const double ratio = f.steadyNs > 0 ? double(f.firstNs) / double(f.steadyNs) : 0;
    std::printf("  first save after a load (the edit 2 s after it), edit to durable (median of "
                "3): %.1f ms; the saves after it (median of 9): %.1f ms; ratio %.2fx (aim: within "
                "1.2x)\n",
                ms(f.firstNs), ms(f.steadyNs), ratio);
    const double atOnceRatio = f.steadyNs > 0 ? double(f.atOnceNs) / double(f.steadyNs) : 0;
    std::printf("    \"transactions\" open %.1f ms after the load (on a worker; no aim of its "
                "own); an edit made the moment the load ends: %.1f ms to durable (median of 3), "
                "%.2fx the saves after a first one (no aim: the box may still be opening)\n",
                ms(f.boxReadyNs), ms(f.atOnceNs), atOnceRatio);
    std::printf("    first saves that compacted a box: %d of 3\n", f.compacted);
}

// The process's peak resident memory so far.
double peakMiB()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// An empty ledger's save: the yardstick for the UI thread's share.
qint64 emptyLedgerBlockedNs()
{
    QTemporaryDir dir;
    std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
    auto store = openStore(dir.path(), keys);
    const Account account = waitForTask(store->createAccount("Empty", "EUR"));
    waitForTask(store->waitForSaves());
    const qint64 blocked = measureSaves(*store, account).blockedNs;
    closeStore(store);
    return blocked;
}

// The configuration's accounts and entries, stored.
QList<Account> fillLedger(AccountsStore &store, const Config &config)
{
    QList<Account> accounts;
    for (int a = 0; a < config.accounts; ++a) {
        accounts.append(waitForTask(store.createAccount(QString("Account %1").arg(a), "EUR")));
        QList<TransactionEntry> entries;
        entries.reserve(config.entriesPerAccount);
        const DateTime start = DateTime::startOfLocalDay(QDate(2020, 1, 1));
        for (int i = 0; i < config.entriesPerAccount; ++i) {
            const DateTime when = start.addMicroseconds(qint64(i) * 3'600'000'000LL);
            entries.append(TransactionEntry(
                QString::number(1'600'000'000'000'000LL + i), TransactionCategory(i % 3),
                10.5 + i % 100, QString("Entry %1").arg(i), "weekly shop", when, when, false, 30));
        }
        accounts.last().state()->loadTransactions(entries);
    }
    waitForTask(store.waitForSaves());
    // loadTransactions does not save; one edit per account makes it stored.
    for (const Account &a : accounts) {
        a.state()->setDarkMode(true);
    }
    waitForTask(store.waitForSaves());
    return accounts;
}

void run(const Config &config)
{
    const qint64 emptyBlocked = emptyLedgerBlockedNs();
    QTemporaryDir dir;
    std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
    auto store = openStore(dir.path(), keys);

    const QList<Account> accounts = fillLedger(*store, config);

    QTemporaryDir mirror;
    SaveLimit saveLimit(dir.path(), mirror.path());
    const SaveFigures saves = measureSaves(*store, accounts.first(), dir.path(), &saveLimit);

    const int before = store->saveCount();
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 100; ++i) {
        accounts.at(i % accounts.size())
            .state()
            ->addTransaction(TransactionCategory::Income, 2, "burst", {});
    }
    waitForTask(store->waitForSaves());
    const qint64 burstNs = burst.nsecsElapsed();
    const int burstSaves = store->saveCount() - before;

    closeStore(store);
    QElapsedTimer load;
    load.start();
    OpenSplit split;
    store = openStore(dir.path(), keys, &split);
    const qint64 loadNs = load.nsecsElapsed();
    qsizetype loaded = 0;
    for (const Account &a : store->accounts()) {
        loaded += a.state()->transactions().size();
    }
    const qint64 openLimit = readAndOpenNs(dir.path(), *keys);
    const double peakBeforeTransfer = peakMiB();

    const qint64 appendLimit = writeLimitNs(dir.path(), saves.written.files, saves.written.bytes);

    // The first saves after a load, on the files as the steady saves left
    // them; the store is opened again for the export and import below.
    const QString firstAccountId = store->accounts().first().id();
    closeStore(store);
    const FirstSaveFigures first = measureFirstSaves(dir.path(), keys, firstAccountId);
    store = openStore(dir.path(), keys);

    std::printf("%s (%lld entries loaded)\n", config.name, static_cast<long long>(loaded));
    std::printf("  save, UI thread blocked (median of 7): %.2f ms; empty ledger: %.2f ms "
                "(aim: within 1.2x)\n",
                ms(saves.blockedNs), ms(emptyBlocked));
    printSteadySave(saves);
    std::printf("    %d files written, %.2f MB written per edit; the same bytes appended to one "
                "file, one sync per file written: %.1f ms (the earlier yardstick, no aim of its "
                "own: the aim is against the limit above)\n",
                saves.written.files, double(saves.written.bytes) / 1e6, ms(appendLimit));
    printFirstSaves(first);
    std::printf("  burst of 100 edits: %d save(s), %.1f ms in all (aim: <= 2 saves)\n", burstSaves,
                ms(burstNs));
    std::printf("  start-up load: %.1f ms (aim at 100k: <= 400 ms); read+decrypt of the same "
                "sealed list: %.1f ms (aim: within 2x)\n",
                ms(loadNs), ms(openLimit));
    std::printf("    box \"appBox\" open %.1f ms, preference file open %.1f ms, the store's load "
                "%.1f ms\n",
                ms(split.boxNs), ms(split.preferencesNs), ms(split.storeNs));
    std::printf("  peak memory of the process: %.0f MiB (aim at 100k: <= 250 MiB)\n",
                peakBeforeTransfer);
    std::fflush(stdout);
    runTransfer(*store);
    std::printf("  peak memory after export and import: %.0f MiB (no aim of its own: the "
                "import's share is set beside ledger-tool's above)\n",
                peakMiB());
    std::fflush(stdout);
    closeStore(store);
}

// An account that carries many entry tombstones: every entry of a load is
// checked against them, and they are read and written with every save.
void runTombstones(int count)
{
    QTemporaryDir dir;
    std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
    auto store = openStore(dir.path(), keys);
    const Account account = waitForTask(store->createAccount("Marked", "EUR"));
    Tombstones marks;
    const DateTime start = DateTime::startOfLocalDay(QDate(2020, 1, 1));
    for (int i = 0; i < count; ++i) {
        marks.set(QString::number(1'500'000'000'000'000LL + i),
                  start.addMicroseconds(qint64(i) * 1'000'000).toIsoString());
    }
    account.state()->absorbDeletedTombstones(marks);
    QList<TransactionEntry> entries;
    for (int i = 0; i < 1000; ++i) {
        const DateTime when = start.addMicroseconds(qint64(i) * 3'600'000'000LL);
        entries.append(TransactionEntry(QString::number(1'600'000'000'000'000LL + i),
                                        TransactionCategory::Spend, 1, "kept", {}, when, when,
                                        false, 30));
    }
    account.state()->loadTransactions(entries);
    QElapsedTimer save;
    save.start();
    account.state()->setDarkMode(true);
    waitForTask(store->waitForSaves());
    const qint64 saveNs = save.nsecsElapsed();
    closeStore(store);

    QElapsedTimer load;
    load.start();
    store = openStore(dir.path(), keys);
    const qint64 loadNs = load.nsecsElapsed();
    const AccountState &state = *store->accounts().first().state();
    std::printf("1 account x 1k entries with %d entry tombstones (%lld marks, %lld entries "
                "loaded)\n",
                count, static_cast<long long>(state.deletedTransactions().size()),
                static_cast<long long>(state.transactions().size()));
    std::printf("  save: %.1f ms; start-up load: %.1f ms (aim: under 1 s)\n", ms(saveNs),
                ms(loadNs));
    std::fflush(stdout);
    closeStore(store);
}

// ---- the first edit after a load ----

// The UI thread's processor time: unlike the time on the clock, a shared
// machine's preemptions do not count.
qint64 threadCpuNs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest stretch the UI thread spends without coming back to its event
// loop, seen from a zero-interval timer's ticks: on the clock, and in the
// thread's processor time.
class LoopGapProbe
{
public:
    LoopGapProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_sinceTick.start();
        m_cpuAtTick = threadCpuNs();
        m_timer.start();
    }
    [[nodiscard]] qint64 longestNs() const
    {
        return std::max(m_longest, m_sinceTick.nsecsElapsed());
    }
    [[nodiscard]] qint64 longestCpuNs() const
    {
        return std::max(m_longestCpu, threadCpuNs() - m_cpuAtTick);
    }

private:
    void tick()
    {
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
        m_longestCpu = std::max(m_longestCpu, cpu - m_cpuAtTick);
        m_sinceTick.restart();
        m_cpuAtTick = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_cpuAtTick = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
};

struct Blocked
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
};

// Stores one account of `count` entries over three years, opens the store
// again and makes one edit: the longest time the UI thread was blocked from
// the edit until its save is on the disk (the edit itself, or any one turn
// of the event loop after it).
Blocked firstEditBlocked(int count)
{
    QTemporaryDir dir;
    std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
    auto store = openStore(dir.path(), keys);
    const Account account = waitForTask(store->createAccount("Main", "EUR"));
    QList<TransactionEntry> entries;
    entries.reserve(count);
    const DateTime start = DateTime::startOfLocalDay(QDate(2021, 1, 1));
    const qint64 step = qint64(3) * 365 * 24 * 3'600'000'000LL / count;
    for (int i = 0; i < count; ++i) {
        const DateTime when = start.addMicroseconds(qint64(i) * step);
        entries.append(TransactionEntry(
            QString::number(1'600'000'000'000'000LL + i), TransactionCategory(i % 3),
            10.5 + i % 100, QString("Entry %1").arg(i), "weekly shop", when, when, false, 30));
    }
    account.state()->loadTransactions(entries);
    account.state()->setDarkMode(true); // stores the entries
    entries.clear();
    closeStore(store);

    store = openStore(dir.path(), keys);
    const Account loaded = store->accounts().first();
    QElapsedTimer edit;
    edit.start();
    const qint64 editCpu = threadCpuNs();
    loaded.state()->addTransaction(TransactionCategory::Spend, 1, "first edit", {});
    Blocked blocked{edit.nsecsElapsed(), threadCpuNs() - editCpu};
    {
        LoopGapProbe probe;
        waitForTask(store->waitForSaves());
        blocked.wallNs = std::max(blocked.wallNs, probe.longestNs());
        blocked.cpuNs = std::max(blocked.cpuNs, probe.longestCpuNs());
    }
    closeStore(store);
    return blocked;
}

void runFirstEdit()
{
    QList<qint64> small;
    QList<qint64> large;
    QList<qint64> smallWall;
    QList<qint64> largeWall;
    for (int round = 0; round < 3; ++round) {
        const Blocked at10k = firstEditBlocked(10'000);
        const Blocked at100k = firstEditBlocked(100'000);
        small.append(at10k.cpuNs);
        large.append(at100k.cpuNs);
        smallWall.append(at10k.wallNs);
        largeWall.append(at100k.wallNs);
    }
    for (QList<qint64> *list : {&small, &large, &smallWall, &largeWall}) {
        std::sort(list->begin(), list->end());
    }
    const qint64 at10k = small.at(1);
    const qint64 at100k = large.at(1);
    std::printf("first edit after a load: UI thread blocked (the thread's processor time, "
                "medians of 3): 10k %.2f ms; 100k %.2f ms (aim: <= 8 ms), %.2fx the 10k figure "
                "(aim: <= 1.2x)\n",
                ms(at10k), ms(at100k), at10k > 0 ? double(at100k) / double(at10k) : 0.0);
    std::printf("  on the clock, preemptions of a shared machine included: 10k %.2f ms; 100k "
                "%.2f ms\n",
                ms(smallWall.at(1)), ms(largeWall.at(1)));
    std::fflush(stdout);
}

const Config configs[] = {
    {"1 account x 10k entries", 1, 10'000},
    {"5 accounts x 20k entries", 5, 20'000},
    {"1 account x 100k entries", 1, 100'000},
};

void printHelp()
{
    std::printf("usage: bench_accounts_store [N]\n"
                "Saves and loads the accounts store on real files in a temporary folder and\n"
                "prints the figures beside their limits. N runs one configuration only (run\n"
                "one per process for a clean peak-memory figure):\n");
    for (int i = 0; i < 3; ++i) {
        std::printf("  %d  %s\n", i + 1, configs[i].name);
    }
    std::printf("  4  1 account x 1k entries with 100k entry tombstones\n");
    std::printf("  5  the first edit after a load at 10k and 100k entries\n");
    std::printf("Without N all five run in turn.\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray argument = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (argument == "--help" || argument == "-h") {
        printHelp();
        return 0;
    }
    bool ok = true;
    const int only = argument.isEmpty() ? 0 : argument.toInt(&ok);
    if (!ok || only < 0 || only > 5 || argc > 2) {
        printHelp();
        return 2;
    }
    burrow::Burrow().registerAdapter(TransactionEntryAdapter());
    for (int i = 0; i < 3; ++i) {
        if (only == 0 || only == i + 1) {
            run(configs[i]);
        }
    }
    if (only == 0 || only == 4) {
        runTombstones(100'000);
    }
    if (only == 0 || only == 5) {
        runFirstEdit();
    }
    return 0;
}
