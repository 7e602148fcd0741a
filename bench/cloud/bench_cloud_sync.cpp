// One cloud sync of a large ledger against the stand-in Firebase server (run
// in its own process, so its memory is not counted here): the reads and
// writes of one sync, its time and the memory it takes above the ledger,
// beside the document's size and the time to read, parse, merge and write
// that document once. Prints figures and their aims only.
//
//   bench_cloud_sync [entries per device, default 100000]
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/cloud_clients.h"
#include "ledger/util/wait_for_task.h"
#include "platform/preference_store.h"
#include "plugins/firebase_auth.h"
#include "plugins/firestore.h"
#include "plugins/protected_storage.h"
#include "process_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace ledger;

namespace {

using bench::resetPeakMemory;
using bench::statusMiB;

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Uploads wait for the sync the benchmark starts itself.
class IdleTimer final : public UploadTimer
{
public:
    // The callback is dropped without being run, so saves in fill() or between two timed syncs
    // cannot start an upload that would add to the counts.
    void start(int, std::function<void()>) override {}
    void cancel() override {}
    bool isActive() const override { return false; }
};

// The stand-in server's request counts are read from its answers: the
// benchmark counts the calls it makes through a counting store instead.
class CountingStore final : public plugins::DocumentStore
{
public:
    explicit CountingStore(std::shared_ptr<plugins::DocumentStore> inner)
        : m_inner(std::move(inner))
    {
    }
    // Not a coroutine itself: the count goes up at the call, before the returned task has
    // finished, so a request that fails later is counted too.
    QCoro::Task<plugins::DocumentSnapshot> get(QString path) override
    {
        ++reads;
        return m_inner->get(std::move(path));
    }
    QCoro::Task<void> set(QString path, Json data, bool merge) override
    {
        ++writes;
        return m_inner->set(std::move(path), std::move(data), merge);
    }
    // Counts as one write whether or not the condition on the update time lets it through.
    QCoro::Task<void> setIfUnchanged(QString path, Json data, bool merge,
                                     QString updateTime) override
    {
        ++writes;
        return m_inner->setIfUnchanged(std::move(path), std::move(data), merge,
                                       std::move(updateTime));
    }
    QCoro::Task<void> remove(QString path) override { return m_inner->remove(std::move(path)); }
    // Running totals that are never set back; timedSync() takes differences. They are plain
    // integers, so the calls have to come from one thread at a time.
    int reads = 0;
    int writes = 0;

private:
    std::shared_ptr<plugins::DocumentStore> m_inner;
};

plugins::FirebaseOptions options()
{
    return {QStringLiteral("key"), QStringLiteral("app"), QStringLiteral("1"),
            QStringLiteral("demo-ledgerwick"), QString()};
}

// One simulated device with its own sign-in, counters, preference file and store. Every Device
// signs in with the same credential, so two of them meet in the same user's document. The
// constructor returns only when the store has started.
struct Device
{
    Device(quint16 port, const QString &dir)
        : auth(std::make_shared<plugins::FirebaseAuthRest>(
              options(), plugins::FirebaseEndpoints::loopback(port),
              plugins::CredentialVault::inMemory()))
    {
        // The token callback holds its own shared pointer, so it does not depend on this Device
        // staying alive or in place.
        auto a = auth;
        auto rest = std::make_shared<plugins::FirestoreRest>(
            options(), plugins::FirebaseEndpoints::loopback(port),
            [a](bool force) { return a->idToken(force); });
        // A large ledger travels as one document, which can take long to send and answer.
        rest->setTimeout(std::chrono::minutes(5));
        counting = std::make_shared<CountingStore>(rest);
        cloud->auth = auth;
        cloud->firestore = counting;
        cloud->makeTimer = [] { return std::make_unique<IdleTimer>(); };
        // Signing in comes before the store is built, so the store finds a user already present
        // when it starts.
        waitForTask(auth->signInWithGoogleCredential(QStringLiteral("pat@example.com"), {}));
        AccountsStoreServices services;
        services.protectedStorage = plugins::ProtectedStorage::inMemory();
        services.preferences = LedgerPreferences::fromPlatform(
            platform::PreferenceStore::openFile(dir + QStringLiteral("/prefs.json")));
        services.boxes = std::make_shared<MemoryLedgerBoxes>();
        services.cloud = cloud;
        store = std::make_unique<AccountsStore>(std::move(services));
        waitForTask(store->whenStarted());
    }

    // Creates one account and gives it generated entries. Ids start from a base that depends on
    // the length of the name: "A" begins at 1700000010000000 and "BB" at 1700000020000000. Names
    // must therefore differ in length, and entries stay below ten million, for two devices' ids
    // not to collide in the merge.
    void fill(const QString &name, int entries)
    {
        const Account account = waitForTask(store->createAccount(name, QStringLiteral("USD")));
        QList<TransactionEntry> list;
        list.reserve(entries);
        const DateTime now = DateTime::now();
        // Each entry is dated one second before the previous one, so 100,000 of them reach back
        // almost 28 hours. One in three is income, and amounts repeat from 0.25 to 999.25.
        for (int i = 0; i < entries; ++i) {
            list.append(TransactionEntry(
                QString::number(qint64(1'700'000'000'000'000) + qint64(name.size()) * 10'000'000 +
                                i),
                i % 3 ? TransactionCategory::Spend : TransactionCategory::Income,
                double(i % 1000) + 0.25, QStringLiteral("Entry %1").arg(i), QStringLiteral("note"),
                now.addMicroseconds(-qint64(i) * 1'000'000), now, false,
                TransactionEntry::defaultRecurrenceDays));
        }
        account.state()->loadTransactions(list);
        // Called explicitly because loading entries does not save them by itself.
        waitForTask(store->_saveAccounts());
    }

    std::shared_ptr<plugins::FirebaseAuthRest> auth;
    std::shared_ptr<CountingStore> counting;
    std::shared_ptr<CloudClients> cloud = std::make_shared<CloudClients>();
    std::unique_ptr<AccountsStore> store;
};

struct SyncFigures
{
    int reads = 0;
    int writes = 0;
    qint64 ns = 0;
    double aboveMiB = 0;
};

// Runs one sync and returns what it added to the counters, its time and its memory. A failed sync
// is reported in the output, but its figures are still returned.
SyncFigures timedSync(Device &d)
{
    SyncFigures f;
    const int reads = d.counting->reads;
    const int writes = d.counting->writes;
    // Resident memory with the ledger already loaded. It is subtracted from the high-water mark
    // afterwards, which leaves what the sync needed on top.
    const double before = statusMiB("VmRSS");
    resetPeakMemory();
    QElapsedTimer t;
    t.start();
    waitForTask(d.store->syncToCloud());
    f.ns = t.nsecsElapsed();
    f.aboveMiB = statusMiB("VmHWM") - before;
    f.reads = d.counting->reads - reads;
    f.writes = d.counting->writes - writes;
    if (const auto failure = d.store->lastCloudSyncFailure()) {
        std::printf("  the sync failed: %s\n", qPrintable(*failure));
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and so runs with one entry, as do zero and
    // negative numbers.
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    QTemporaryDir dir;
    QProcess server;
    const QString portFile = dir.filePath(QStringLiteral("port"));
    server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_firebase_server"),
                 {QStringLiteral("--port-file"), portFile});
    if (!server.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_cloud_sync: fake_firebase_server does not start\n");
        return 1;
    }
    QElapsedTimer waited;
    waited.start();
    // The file can exist before the port is written to it, so an empty one counts as not ready.
    // The wait is given up after ten seconds.
    while (!QFile::exists(portFile) || QFile(portFile).size() == 0) {
        if (waited.elapsed() > 10000) {
            std::fprintf(stderr, "bench_cloud_sync: fake_firebase_server gave no port\n");
            return 1;
        }
        QThread::msleep(20);
    }
    QFile file(portFile);
    file.open(QIODevice::ReadOnly);
    const auto port = quint16(file.readAll().trimmed().toUInt());

    std::printf("cloud sync, two devices of %d entries each\n", entries);
    // Separate folders keep the two devices' preference files apart.
    QDir().mkpath(dir.filePath(QStringLiteral("a")));
    QDir().mkpath(dir.filePath(QStringLiteral("b")));
    Device a(port, dir.filePath(QStringLiteral("a")));
    a.fill(QStringLiteral("A"), entries);
    const SyncFigures first = timedSync(a);
    std::printf("  first device's first upload: %d read(s), %d write(s), %.0f ms\n", first.reads,
                first.writes, ms(first.ns));

    // Created only after the first device has uploaded, so that its first sync finds a document
    // with entries it does not have.
    Device b(port, dir.filePath(QStringLiteral("b")));
    b.fill(QStringLiteral("BB"), entries);
    // Kept and printed later, because its line needs the single-pass time and the document size
    // measured below.
    const SyncFigures meet = timedSync(b);

    // Once by hand: read the merged document, parse its accounts, merge
    // them into a store, write it back.
    auto direct = std::make_shared<plugins::FirestoreRest>(
        options(), plugins::FirebaseEndpoints::loopback(port),
        [auth = a.auth](bool force) { return auth->idToken(force); });
    direct->setTimeout(std::chrono::minutes(5));
    const QString path = QStringLiteral("users/") + a.auth->currentUser()->uid;
    QElapsedTimer t;
    t.start();
    const plugins::DocumentSnapshot snapshot = waitForTask(direct->get(path));
    const qint64 readNs = t.nsecsElapsed();
    // The size of the document as JSON text in UTF-8. Producing it falls between two timings,
    // since the clock is restarted afterwards.
    const std::size_t documentBytes = json::dump(snapshot.data).toUtf8().size();
    t.restart();
    QList<Account> parsed;
    for (const Json &item : snapshot.data.at("accounts")) {
        parsed.append(Account::fromJson(item));
    }
    const qint64 parseNs = t.nsecsElapsed();
    t.restart();
    // Writes back the data just read, so the syncs that follow still find the same contents.
    waitForTask(direct->set(path, snapshot.data, true));
    const qint64 writeNs = t.nsecsElapsed();
    // The yardstick for a whole sync: with 400 ms to read, 300 to parse and 300 to write, a sync
    // of 2,500 ms prints as 2.50x.
    const qint64 onceNs = readNs + parseNs + writeNs;

    std::printf("  document: %.1f MB\n", double(documentBytes) / 1e6);
    std::printf("  read %.0f ms, parse %.0f ms, write %.0f ms: once %.0f ms\n", ms(readNs),
                ms(parseNs), ms(writeNs), ms(onceNs));
    // Compares one sync with onceNs and documentBytes, so both must be set before the first call.
    // Memory is turned from MiB into bytes first: 60 MiB over a document of 40,000,000 bytes is
    // 1.57x. The aims are only printed and do not affect the exit code.
    const auto line = [&](const char *what, const SyncFigures &f) {
        std::printf("  %s: %d read(s), %d write(s) (aim: 1 and at most 1); %.0f ms, %.2fx once "
                    "(aim: within 3x); %.0f MiB above the ledger, %.2fx the document (aim: "
                    "within 3x)\n",
                    what, f.reads, f.writes, ms(f.ns), double(f.ns) / double(onceNs), f.aboveMiB,
                    f.aboveMiB * 1024 * 1024 / double(documentBytes));
    };
    line("second device's first sync (merges the other's entries)", meet);

    const Account added = a.store->accounts().first();
    added.state()->addTransaction(TransactionCategory::Spend, 1.5, QStringLiteral("One more"), {});
    waitForTask(a.store->_saveAccounts());
    // Also this device's first sync since the second one ran, so it meets what that sync wrote as
    // well as its own new entry.
    line("first device's sync after one added entry", timedSync(a));
    // Has to follow the sync above directly, as that one leaves this device with nothing left to
    // send or take in.
    line("first device's sync with nothing new", timedSync(a));

    // Both stores are shut down while the server still runs, so neither is left talking to one
    // that has gone.
    a.store->dispose();
    b.store->dispose();
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill(); // connections kept alive hold it up; nothing of it is needed
        server.waitForFinished(5000);
    }
    return 0;
}
