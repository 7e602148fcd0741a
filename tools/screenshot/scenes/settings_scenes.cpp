// Scenes of the account's settings tab and the export destinations.
#include "../scene.h"
#include "app/providers.h"
#include "app/theme/scheme_colors.h"
#include "app/ui/account_theme.h"
#include "app/ui/app_services.h"
#include "app/ui/flow.h"
#include "features/accounts/state/account_state.h"
#include "shared/services/export_destinations.h"

namespace {

// The colours of the scene's account, with --dark and --seed applied.
app::SchemeColors *sceneColors(screens::SceneContext &c)
{
    auto &state = c.services.providers()->accountState(c.accountId);
    state.setDarkMode(c.dark);
    if (c.hasSeed) {
        state.setSeedColor(c.seed);
    }
    auto *theme = new app::AccountTheme(&c.services);
    theme->setServices(&c.services);
    theme->setAccountId(c.accountId);
    return theme->colors();
}

} // namespace

LW_SCENE("export-sheet",
         "The export destination sheet in the account's theme (--arg location=PATH shows the "
         "stored location's row)",
         [](screens::SceneContext &c) {
             std::optional<QString> location;
             if (c.args.contains(QStringLiteral("location"))) {
                 location = c.args.value(QStringLiteral("location"));
             }
             app::startFlow([](app::DialogHost &host, std::optional<QString> location,
                               app::SchemeColors *colors) -> QCoro::Task<void> {
                 QCoro::Task<std::optional<QString>> choosing =
                     app::chooseExportDestination(host, {}, location, colors);
                 co_await std::move(choosing);
             }(*c.services.dialogs(), location, sceneColors(c)));
         });
