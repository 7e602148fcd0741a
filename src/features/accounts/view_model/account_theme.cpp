#include "account_theme.h"

#include "features/accounts/state/account_state.h"
#include "shared/theme/color_scheme.h"
#include "shared/ui/scheme_colors.h"

namespace app {

AccountTheme::AccountTheme(QObject *parent)
    : AccountViewModel(parent)
    , m_colors(new SchemeColors(
          ledger::ColorScheme::fromSeed(ledger::AccountState::defaultSeedColor, false), this))
{
}

void AccountTheme::refresh()
{
    // A vanished account keeps the colours it had: its page is about to go.
    if (ledger::AccountState *s = state()) {
        m_colors->setScheme(s->theme());
    }
}

} // namespace app
