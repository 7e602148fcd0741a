// The account name the lock dialogs show.
#pragma once

#include "ledger/store/accounts_store.h"
#include "accounts/view_model/account_view_model.h"
#include "kit/screen/providers.h"

#include <QString>

namespace app {

// Copies the model's account name from the store into name; true when that
// changed it. A missing account leaves name as it is.
inline bool readAccountName(const AccountViewModel &model, QString &name)
{
    if (!model.providers()) {
        return false;
    }
    const auto account = model.providers()->accountsStore().byId(model.accountId());
    if (!account || account->name() == name) {
        return false;
    }
    name = account->name();
    return true;
}

} // namespace app
