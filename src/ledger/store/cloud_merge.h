#pragma once

#include "ledger/records/account.h"
#include "ledger/util/json.h"

#include <QList>

namespace ledger {

// The accounts of a cloud copy, read and checked whole before anything is
// merged: TypeError when the copy is not a list of accounts, or an entry's
// amount is not a number; an account's own reading error otherwise.
[[nodiscard]] QList<Account> readCloudAccounts(const Json &cloudAccounts);

// Merges the cloud's copy of an account into the one held here: entries by
// their tombstones and last update, the account's fields from the newer
// copy (a password or a switch that is on is kept), and the settings. The
// cloud copy's state is disposed of.
void mergeCloudAccountInto(Account &local, const Account &cloud);

} // namespace ledger
