// The entry editor as the account page and the recurring log use it: open
// TransactionDialog through the dialog host, read the map it closes with,
// and hand the values to the store.
#pragma once

#include "features/accounts/models/transaction_entry.h"
#include "features/accounts/state/accounts_store.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

namespace app {

class AppServices;
class SchemeColors;

// The editor's answer as store values. Editing (entry given): a missing
// "title" keeps the entry's title, and a "recurring" that is no bool counts
// as true when its text is "true", else keeps the entry's flag; adding, such
// a value is false. Nothing when "date" does not read as a time.
[[nodiscard]] std::optional<ledger::AccountsStore::EntryValues>
readEntryEditorResult(const QVariantMap &result, const ledger::TransactionEntry *editing = nullptr);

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
