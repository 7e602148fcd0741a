/*
 * Looks the account up in the store on each call; without providers or an account id the answer is
 * empty before any lookup.
 */
#include "page_support.h"

#include "ledger/store/accounts_store.h"
#include "accounts/view_model/account_view_model.h"
#include "kit/screen/providers.h"

namespace app {

QString accountCurrency(const AccountViewModel &model)
{
    ProviderContainer *providers = model.providers();
    if (!providers || model.accountId().isEmpty()) {
        return {};
    }
    const auto account = providers->accountsStore().byId(model.accountId());
    return account ? account->currency() : QString();
}

} // namespace app
