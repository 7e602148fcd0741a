// Save and load figures of the accounts store on real files: the preference
// file and the two boxes, synced as the app syncs them. Prints figures only.
#include "burrow/burrow.h"
#include "features/accounts/models/transaction_entry_adapter.h"
#include "features/accounts/state/accounts_store.h"
#include "features/accounts/state/ledger_boxes.h"
#include "features/accounts/state/ledger_preferences.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "shared/utils/wait_for_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace ledger;

namespace {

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

std::unique_ptr<AccountsStore> openStore(const QString &dir,
                                         const std::shared_ptr<plugins::ProtectedStorage> &keys)
{
    burrow::Burrow().init((dir + "/boxes").toStdString());
    auto boxes = LedgerBoxes::overBurrow(burrow::Burrow());
    boxes->openBox(LedgerBoxes::appBox);
    AccountsStoreServices services;
    services.protectedStorage = keys;
    services.preferences =
        LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(dir + "/prefs.json"));
    services.boxes = boxes;
    auto store = std::make_unique<AccountsStore>(std::move(services));
    waitForTask(store->whenStarted());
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

void run(const Config &config)
{
    QTemporaryDir dir;
    std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
    auto store = openStore(dir.path(), keys);

    QList<Account> accounts;
    for (int a = 0; a < config.accounts; ++a) {
        accounts.append(waitForTask(store->createAccount(QString("Account %1").arg(a), "EUR")));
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
    waitForTask(store->waitForSaves());
    // loadTransactions does not save; one edit per account makes it stored.
    for (const Account &a : accounts) {
        a.state()->setDarkMode(true);
    }
    waitForTask(store->waitForSaves());

    // One edit, one save: the save runs whole on the event loop, so its
    // duration is how long the loop is blocked.
    QList<qint64> totals;
    AccountsStore::SaveTimings last;
    for (int i = 0; i < 7; ++i) {
        accounts.first().state()->addTransaction(TransactionCategory::Spend, 1, "edit", {});
        QElapsedTimer t;
        t.start();
        waitForTask(store->waitForSaves());
        totals.append(t.nsecsElapsed());
        last = store->lastSaveTimings();
    }
    std::sort(totals.begin(), totals.end());
    const qint64 median = totals.at(totals.size() / 2);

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
    store = openStore(dir.path(), keys);
    const qint64 loadNs = load.nsecsElapsed();
    qsizetype loaded = 0;
    for (const Account &a : store->accounts()) {
        loaded += a.state()->transactions().size();
    }
    closeStore(store);

    const qint64 limit = writeLimitNs(dir.path(), last.fileWrites, last.bytesWritten);

    std::printf("%s (%lld entries loaded)\n", config.name, static_cast<long long>(loaded));
    std::printf("  save, median of 7: %.1f ms blocked on the event loop\n", ms(median));
    std::printf("    encode %.1f ms, seal %.1f ms, preference %.1f ms, appBox %.1f ms, "
                "transactions %.1f ms\n",
                ms(last.encodeNs), ms(last.sealNs), ms(last.preferenceNs), ms(last.appBoxNs),
                ms(last.transactionsNs));
    std::printf("    %d synced writes, %.2f MB written per edit\n", last.fileWrites,
                double(last.bytesWritten) / 1e6);
    std::printf("    limit (same writes and bytes, no encoding): %.1f ms\n", ms(limit));
    std::printf("  burst of 100 edits: %d save(s), %.1f ms in all\n", burstSaves, ms(burstNs));
    std::printf("  start-up load: %.1f ms\n", ms(loadNs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    burrow::Burrow().registerAdapter(TransactionEntryAdapter());
    const Config configs[] = {
        {"1 account x 10k entries", 1, 10'000},
        {"5 accounts x 20k entries", 5, 20'000},
        {"1 account x 100k entries", 1, 100'000},
    };
    // An argument picks one configuration by its number (1 to 3).
    const int only = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    for (int i = 0; i < 3; ++i) {
        if (only == 0 || only == i + 1) {
            run(configs[i]);
        }
    }
    return 0;
}
