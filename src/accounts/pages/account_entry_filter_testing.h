// For tests only: what the account page's entry index did on its last change.
#pragma once

#include "accounts/pages/account_entry_filter.h"

namespace app {

// How many entries the index's last setEntries() read.
[[nodiscard]] qsizetype lastReadCountForTesting(const AccountEntryIndex &index);

} // namespace app
