#pragma once

// What the accounts store's own files share; nothing outside them includes
// this.

#include <QLoggingCategory>
#include <exception>
#include <vector>

namespace ledger {

class AccountsStore;

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace storeInternal {

// The error is the store's closing (StoreClosedError).
[[nodiscard]] bool isStoreClosed(const std::exception_ptr &error);
// The stores alive in this process, for the end of a process (all on one
// thread).
std::vector<AccountsStore *> &storeRegistry();

} // namespace storeInternal

} // namespace ledger
