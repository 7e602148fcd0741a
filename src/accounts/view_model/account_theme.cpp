#include "account_theme.h"

#include "ledger/records/account_state.h"
#include "ledger/theme/color_scheme.h"
#include "kit/screen/scheme_colors.h"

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
