// Scenes of the shared dialogs.
#include "../scene.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "accounts/view_model/account_theme.h"
#include "accounts/widgets/entries_list_model.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/widgets/shared_dialogs.h"

#include <QUrl>
#include <QVariantMap>

namespace {

} // namespace

// Registers scenes for the start page, the shared confirm and passphrase dialogs, and a gallery
// page of the kit's widgets. The home scene does nothing, because the page already in the window
// is the picture. The dialog scenes start a flow and return while it still waits for an answer,
// taking their colours from accountColors.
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
             // The context is copied into the coroutine as a parameter, so the copy lasts while
             // the dialog waits. The services and fixture in it are references and aren't copied.
             app::startFlow([](screens::SceneContext c) -> QCoro::Task<void> {
                 co_await app::promptForPassphrase(
                     *c.services.dialogs(), app::PassphrasePrompts::exportMessage, true,
                     app::PassphrasePrompts::exportTitle, screens::accountColors(c));
             }(c));
             // Submits the dialog with nothing typed to bring up its error, so the flow above must
             // already have put it on top.
             if (c.args.value(QStringLiteral("error")) == QLatin1String("1")) {
                 QMetaObject::invokeMethod(
                     qobject_cast<app::QmlDialogHost *>(c.services.dialogs())->topDialog(),
                     "submit");
             }
         });

LW_SCENE("kit-gallery", "Cards, chips, entry cards and the open currency list (--arg typed=us)",
         [](screens::SceneContext &c) {
             // The state is needed again below for the entries, so dark mode and seed are set on
             // it here and not through accountColors.
             auto &state = c.services.providers()->accountState(c.accountId);
             state.setDarkMode(c.dark);
             if (c.hasSeed) {
                 state.setSeedColor(c.seed);
             }
             auto *entries = new app::EntriesListModel(&c.services);
             entries->setCurrency(
                 c.services.providers()->accountsStore().byId(c.accountId)->currency());
             // At most the first five entries: an account with three shows three.
             entries->setEntries(state.transactions().mid(0, 5));
             c.services.navigator()->pushUrl(
                 QUrl(QStringLiteral("qrc:/screenshot/KitGallery.qml")),
                 {{QStringLiteral("accountId"), c.accountId},
                  {QStringLiteral("entries"), QVariant::fromValue<QObject *>(entries)},
                  {QStringLiteral("typed"),
                   c.args.value(QStringLiteral("typed"), QStringLiteral("us"))}});
         });
