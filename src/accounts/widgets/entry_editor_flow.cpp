/*
 * Opens the entry editor as a dialog, waits for its values and passes them to the store as a new
 * entry or an edit. The coroutine owns its request by value, so the ids and the entry last through
 * both waits. The services, page and colours are weak pointers and may become null during a wait.
 */
#include "entry_editor_flow.h"

#include "accounts/dialogs/dialog_kind.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"

namespace app {

using ledger::AccountsStore;

QCoro::Task<bool> runEntryEditor(EntryEditorRequest request)
{
    if (!request.services || !request.page) {
        co_return false;
    }
    const bool editing = request.entry.has_value();
    DialogRequest dialog{
        DialogKind::TransactionEditor,
        {{QStringLiteral("accountId"), request.accountId},
         {QStringLiteral("entryId"), editing ? request.entry->id() : QString()},
         {QStringLiteral("barrierLabel"),
          editing ? QStringLiteral("Edit Transaction") : QStringLiteral("Add Transaction")}},
        true};
    // Without colours the property is left out instead of being passed as null.
    if (request.colors) {
        dialog.properties.insert(QStringLiteral("colors"),
                                 QVariant::fromValue(request.colors.data()));
    }
    QCoro::Task<std::optional<AccountsStore::EntryValues>> asking =
        askDialog<AccountsStore::EntryValues>(*request.services->dialogs(), std::move(dialog));
    const std::optional<AccountsStore::EntryValues> values = co_await std::move(asking);
    // The page or the services may have gone while the dialog was open, so both are checked again.
    // No values means there is nothing to store.
    if (!stillShown(request.page) || !request.services || !values) {
        co_return false;
    }
    ProviderContainer *providers = request.services->providers();
    if (!providers) {
        co_return false;
    }
    AccountsStore &store = providers->accountsStore();
    // The call is made before the co_await: g++ 12 can destroy temporaries
    // of a co_await expression twice.
    if (editing) {
        QCoro::Task<void> saving =
            store.updateTransaction(request.accountId, request.entry->id(), *values);
        co_await std::move(saving);
    } else {
        QCoro::Task<QString> adding = store.addTransaction(request.accountId, *values);
        co_await std::move(adding);
    }
    // Reached once the store's task has finished; an exception from it goes to the awaiting caller
    // instead.
    co_return true;
}

} // namespace app
