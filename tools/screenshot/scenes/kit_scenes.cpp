// Scenes of the shared dialogs.
#include "../scene.h"
#include "features/accounts/state/account_state.h"
#include "features/accounts/state/accounts_store.h"
#include "features/accounts/view_model/account_theme.h"
#include "features/accounts/widgets/entries_list_model.h"
#include "shared/ui/app_services.h"
#include "shared/ui/dialog_host.h"
#include "shared/ui/flow.h"
#include "shared/ui/navigator.h"
#include "shared/ui/providers.h"
#include "shared/ui/scheme_colors.h"
#include "shared/widgets/shared_dialogs.h"

#include <QUrl>
#include <QVariantMap>

namespace {

} // namespace

LW_SCENE("home", "The home page", [](screens::SceneContext &) {});

LW_SCENE("confirm-delete", "The confirm-delete dialog in the account's theme",
         [](screens::SceneContext &c) {
             app::startFlow(app::showThemedConfirmDeleteDialog(
                 *c.services.dialogs(),
                 QStringLiteral("Are you sure you want to delete this transaction?"), [] {},
                 screens::accountColors(c)));
         });

LW_SCENE("passphrase", "The export passphrase dialog (--arg error=1 shows its error)",
         [](screens::SceneContext &c) {
             app::startFlow([](screens::SceneContext c) -> QCoro::Task<void> {
                 co_await app::promptForPassphrase(
                     *c.services.dialogs(), app::PassphrasePrompts::exportMessage, true,
                     app::PassphrasePrompts::exportTitle, screens::accountColors(c));
             }(c));
             if (c.args.value(QStringLiteral("error")) == QLatin1String("1")) {
                 QMetaObject::invokeMethod(
                     qobject_cast<app::QmlDialogHost *>(c.services.dialogs())->topDialog(),
                     "submit");
             }
         });

LW_SCENE("kit-gallery", "Cards, chips, entry cards and the open currency list (--arg typed=us)",
         [](screens::SceneContext &c) {
             auto &state = c.services.providers()->accountState(c.accountId);
             state.setDarkMode(c.dark);
             if (c.hasSeed) {
                 state.setSeedColor(c.seed);
             }
             auto *entries = new app::EntriesListModel(&c.services);
             entries->setCurrency(
                 c.services.providers()->accountsStore().byId(c.accountId)->currency());
             entries->setEntries(state.transactions().mid(0, 5));
             c.services.navigator()->pushUrl(
                 QUrl(QStringLiteral("qrc:/screenshot/KitGallery.qml")),
                 {{QStringLiteral("accountId"), c.accountId},
                  {QStringLiteral("entries"), QVariant::fromValue<QObject *>(entries)},
                  {QStringLiteral("typed"),
                   c.args.value(QStringLiteral("typed"), QStringLiteral("us"))}});
         });
