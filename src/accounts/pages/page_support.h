// Small helpers the account pages share.
#pragma once

#include <QString>

namespace app {

class AccountViewModel;

// The account's currency code, or "" when the account is gone.
[[nodiscard]] QString accountCurrency(const AccountViewModel &model);

} // namespace app
