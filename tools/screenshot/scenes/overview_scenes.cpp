// Scenes of the account overview and the account creation dialog.
#include "../scene.h"
#include "accounts/pages/account_overview_model.h"
#include "accounts/widgets/create_account_controller.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"

#include <QCoreApplication>
#include <QQuickItem>

// Registers the account overview and its creation dialog. The overview scene does nothing, because
// the window already shows that page. The other opens the dialog through its controller, then
// drives it by calling its QML functions by name.
LW_SCENE("overview",
         "The account overview in the desktop's brightness (--dark); --fixture empty for none",
         [](screens::SceneContext &) {});

LW_SCENE("create-account",
         "The \"Create New Account\" dialog over the overview (--arg list=1 opens the currency "
         "list, --arg search=TEXT types into it, --arg submit=1 presses \"Create\")",
         [](screens::SceneContext &c) {
             // This model is made only to lend its colours to the controller; it isn't handed to
             // any page.
             auto *overview = new app::AccountOverviewModel(&c.services);
             overview->setServices(&c.services);
             auto *controller = new app::CreateAccountController(&c.services);
             controller->setServices(&c.services);
             controller->setColors(overview->colors());
             controller->showCreateAccountDialog();
             auto *host = qobject_cast<app::QmlDialogHost *>(c.services.dialogs());
             QQuickItem *dialog = host ? host->topDialog() : nullptr;
             if (!dialog) {
                 return;
             }
             // Submit comes before any typing, so with both options Create is pressed before the
             // currency list is touched.
             if (c.args.value(QStringLiteral("submit")) == QLatin1String("1")) {
                 QMetaObject::invokeMethod(dialog, "submit");
             }
             QQuickItem *picker = screens::findItem(dialog, QStringLiteral("currencyPicker"));
             // The list option only has to be present, whatever its value. With list=1 alone an
             // empty text is typed; with search=eu the text is eu.
             if (picker && (c.args.contains(QStringLiteral("list")) ||
                            c.args.contains(QStringLiteral("search")))) {
                 QMetaObject::invokeMethod(picker, "typeText",
                                           Q_ARG(QVariant, c.args.value(QStringLiteral("search"))));
             }
         });
