// The entry editor as the account page and the recurring log use it: open
// the editor through the dialog host and hand the values it closes with
// (the form's AccountsStore::EntryValues) to the store.
#pragma once

#include "ledger/records/transaction_entry.h"
#include "ledger/store/accounts_store.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace app {

class AppServices;
class SchemeColors;

struct EntryEditorRequest
{
    QPointer<AppServices> services;
    // The page that asked; the flow ends quietly once it has gone.
    QPointer<QObject> page;
    QString accountId;
    // The entry to edit, none to add one.
    std::optional<ledger::TransactionEntry> entry;
    QPointer<SchemeColors> colors;
};

// Shows the editor and, when it closes with values while the page is still
// shown, awaits addTransaction or updateTransaction. True when the store
// was called.
QCoro::Task<bool> runEntryEditor(EntryEditorRequest request);

} // namespace app
