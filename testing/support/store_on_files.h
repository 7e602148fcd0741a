// One start of the accounts store on a folder of real files, as a new
// process of the app makes it: its own box store instance with "appBox"
// opened as the app opens it, and its own preference store on the file.
#pragma once

#include "burrow_impl.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace testing_support {

struct StoreOnFiles
{
    std::unique_ptr<burrow::BurrowImpl> burrow;
    std::shared_ptr<platform::PreferenceStore> preferences;
    std::shared_ptr<ledger::LedgerBoxes> boxes;
    std::unique_ptr<ledger::AccountsStore> store;

    StoreOnFiles() = default;
    StoreOnFiles(const StoreOnFiles &) = delete;
    StoreOnFiles &operator=(const StoreOnFiles &) = delete;
    ~StoreOnFiles()
    {
        store.reset();
        if (burrow) {
            burrow->close();
        }
    }
};

// Starts the store on `folder` (boxes in "boxes", the preference file
// "preferences.json") over the file layer `fs`, and waits for its load.
inline std::unique_ptr<StoreOnFiles>
startStoreOnFiles(const QString &folder, burrow::io::FileSystem &fs,
                  std::shared_ptr<plugins::ProtectedStorage> protectedStorage,
                  std::function<void(const QString &)> diagnostics)
{
    auto s = std::make_unique<StoreOnFiles>();
    s->burrow = std::make_unique<burrow::BurrowImpl>(fs);
    s->burrow->init((folder + QStringLiteral("/boxes")).toStdString());
    s->burrow->registerAdapter(ledger::TransactionEntryAdapter());
    s->burrow->openBox("appBox", {.syncEachBatch = true, .keepLongTextsUntilRead = true});
    s->preferences =
        platform::PreferenceStore::openFile(folder + QStringLiteral("/preferences.json"));
    s->boxes = ledger::LedgerBoxes::overBurrow(*s->burrow);
    ledger::AccountsStoreServices services;
    services.protectedStorage = std::move(protectedStorage);
    services.preferences = ledger::LedgerPreferences::fromPlatform(s->preferences);
    services.boxes = s->boxes;
    services.diagnostics = std::move(diagnostics);
    s->store = std::make_unique<ledger::AccountsStore>(services);
    ledger::waitForTask(s->store->whenStarted());
    return s;
}

} // namespace testing_support
