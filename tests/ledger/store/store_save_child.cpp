// The child of the kill test: saves one entry after another into a data
// folder and prints "saved <n>" once save n is reported done, until killed.
#include "burrow/burrow.h"
#include "ledger/store/accounts_store.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "ledger/util/wait_for_task.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace ledger;

// Returns 2 unless it gets exactly a folder and a key. Otherwise the save loop has no exit, and
// the process runs until it is killed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_save_child FOLDER DEVICE_KEY_BASE64\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder + "/boxes");
    burrow::Burrow().init((folder + "/boxes").toStdString());
    auto boxes = LedgerBoxes::overBurrow(burrow::Burrow());
    boxes->openBox(LedgerBoxes::appBox);
    std::shared_ptr<plugins::ProtectedStorage> keys = plugins::ProtectedStorage::inMemory();
    // The key comes from the parent and goes into storage that ends with this process; the parent
    // can open the sealed data later with the same key.
    waitForTask(keys->write(AccountsStore::encryptionKeyName, QString::fromLatin1(argv[2])));

    AccountsStoreServices services;
    services.protectedStorage = keys;
    services.preferences = LedgerPreferences::fromPlatform(
        platform::PreferenceStore::openFile(folder + "/prefs.json"));
    services.boxes = boxes;
    AccountsStore store(services);
    waitForTask(store.whenStarted());
    const Account account = waitForTask(store.createAccount("Main", "EUR"));
    // Some weight, so that a save takes a while on the worker.
    QList<TransactionEntry> filler;
    for (int i = 0; i < 2000; ++i) {
        filler.append(TransactionEntry(QString("f%1").arg(i), TransactionCategory::Spend, 1,
                                       "filler", "", DateTime::now(), DateTime::now(), false, 30));
    }
    // Puts all 2,000 entries into the state in one call, without awaiting an add for each.
    account.state()->loadTransactions(filler);
    for (int i = 1;; ++i) {
        AccountsStore::EntryValues values;
        values.amount = i;
        values.title = QString("entry %1").arg(i);
        values.date = DateTime::now();
        waitForTask(store.addTransaction(account.id(), values));
        // The printed line promises that entry i is stored, so the save must have ended first.
        waitForTask(store._saveAccounts());
        std::printf("saved %d\n", i);
        // Output to a pipe is buffered, and lines still in the buffer would be lost with the kill.
        std::fflush(stdout);
    }
}
