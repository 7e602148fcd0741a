#include "features/accounts/state/account_state.h"

// The colour-scheme generator lives in the theme folder of this library.
#if __has_include("shared/theme/color_scheme.h")
#include "shared/theme/color_scheme.h"

namespace ledger {

ColorScheme AccountState::theme() const
{
    const bool dark = isDarkMode();
    ColorScheme scheme = ColorScheme::fromSeed(seedColor(), dark);
    scheme.background = dark ? 0xFF000000u : 0xFFFFFFFFu;
    return scheme;
}

} // namespace ledger
#endif
