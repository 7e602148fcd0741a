// Scenes of the account locks: the unlock dialog and its recovery dialogs,
// the biometric dialog, and the set/change/remove password dialogs. They
// show the demo fixture's locked "Private" account unless --account names
// another; --dark and --seed apply to that account.
#include "../scene.h"
#include "accounts/dialogs/biometric_auth_controller.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/password_auth_controller.h"
#include "accounts/dialogs/password_management.h"
#include "accounts/view_model/account_theme.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/records/account_state.h"

#include <QQuickItem>

namespace {

// The scene's account: "Private" unless another one was asked for, with
// --dark and --seed applied.
QString lockedAccount(screens::SceneContext &c, const char *fallback = "Private")
{
    // SceneContext doesn't say whether --account was given, so the fixture's first account counts
    // as not given. With the default id and the fallback Private, the id of Private is used; the
    // id of any other account is kept.
    QString id = c.accountId;
    if (id == c.fixture.accountId(c.fixture.accountNames().value(0))) {
        const QString named = c.fixture.accountId(QString::fromLatin1(fallback));
        // A fixture without an account of the fallback name gives an empty id here, and the scene
        // then stays with the account it was given.
        if (!named.isEmpty()) {
            id = named;
        }
    }
    auto &state = c.services.providers()->accountState(id);
    state.setDarkMode(c.dark);
    if (c.hasSeed) {
        state.setSeedColor(c.seed);
    }
    // c.accountId is left unchanged, so scenes must pass on the returned id; the two can name
    // different accounts.
    return id;
}

// Starts the dialog and returns without waiting for it to close, so a scene can go on to work with
// the open dialog through topDialog. The request is moved into the coroutine's parameters, which
// keep it for as long as the dialog is open.
void openDialog(screens::SceneContext &c, app::DialogKind kind, QVariantMap properties,
                bool dismissible = true)
{
    app::DialogRequest request;
    request.kind = kind;
    request.properties = std::move(properties);
    request.barrierDismissible = dismissible;
    app::startFlow([](app::DialogHost *host, app::DialogRequest r) -> QCoro::Task<void> {
        co_await host->open(std::move(r));
    }(c.services.dialogs(), std::move(request)));
}

// Null when the host is of another class, and also when the host has no dialog to give, so scenes
// check the result before using it.
QQuickItem *topDialog(screens::SceneContext &c)
{
    auto *host = qobject_cast<app::QmlDialogHost *>(c.services.dialogs());
    return host ? host->topDialog() : nullptr;
}

} // namespace

LW_SCENE(
    "unlock", "The password unlock dialog (--arg state=error|empty|busy)",
    [](screens::SceneContext &c) {
        const QString id = lockedAccount(c);
        openDialog(c, app::DialogKind::PasswordAuth, {{QStringLiteral("accountId"), id}}, false);
        QQuickItem *dialog = topDialog(c);
        auto *controller =
            dialog ? qvariant_cast<app::PasswordAuthController *>(dialog->property("controller"))
                   : nullptr;
        const QString state = c.args.value(QStringLiteral("state"));
        if (!controller) {
            return;
        }
        // The states are reached by giving the controller's own authenticate() a text to check. A
        // missing or unknown state leaves the dialog as it opened.
        if (state == QLatin1String("error")) {
            controller->authenticate(QStringLiteral("not it"));
        } else if (state == QLatin1String("empty")) {
            controller->authenticate(QString());
        } else if (state == QLatin1String("busy")) {
            // The scene's clock never moves: the dialog stays busy.
            controller->authenticate(QStringLiteral("secret"));
        }
    });

LW_SCENE("recover-account", "The recovery chooser of the unlock dialog",
         [](screens::SceneContext &c) {
             // lockedAccount runs while the arguments are built, before openDialog is entered, so
             // the account has its dark mode and seed before the dialog is created.
             openDialog(c, app::DialogKind::RecoverAccount,
                        {{QStringLiteral("accountId"), lockedAccount(c)}});
         });

LW_SCENE("recovery-pin", "The recovery PIN dialog", [](screens::SceneContext &c) {
    openDialog(c, app::DialogKind::RecoveryPin, {{QStringLiteral("accountId"), lockedAccount(c)}});
});

LW_SCENE("set-new-password", "The new-password dialog of a recovery", [](screens::SceneContext &c) {
    openDialog(c, app::DialogKind::SetNewPassword,
               {{QStringLiteral("accountId"), lockedAccount(c)}});
});

LW_SCENE("biometric-unlock", "The biometric unlock dialog (app theme) while it checks",
         [](screens::SceneContext &c) {
             // The fixture's clock isn't advanced here, so the delay before the check never runs
             // out and the dialog stays as it opened. The next scene differs only in moving the
             // clock.
             openDialog(c, app::DialogKind::BiometricAuth,
                        {{QStringLiteral("accountId"), lockedAccount(c)}}, false);
         });

LW_SCENE("biometric-failed", "The biometric unlock after a failed check: its failure dialog",
         [](screens::SceneContext &c) {
             openDialog(c, app::DialogKind::BiometricAuth,
                        {{QStringLiteral("accountId"), lockedAccount(c)}}, false);
             // This machine has no device check: the first one fails.
             c.fixture.clock().advance(app::BiometricAuthController::kStartDelayMs);
         });

LW_SCENE("change-password",
         "The set/change password dialog (--arg state=errors; --account Everyday: set)",
         [](screens::SceneContext &c) {
             const QString id = lockedAccount(c);
             openDialog(c, app::DialogKind::ChangePassword, {{QStringLiteral("accountId"), id}});
             if (c.args.value(QStringLiteral("state")) == QLatin1String("errors")) {
                 if (QQuickItem *dialog = topDialog(c)) {
                     // Calls the dialog's update by name with the fields still untouched, which is
                     // what brings up the error texts. Any other state leaves the dialog as it
                     // opened.
                     QMetaObject::invokeMethod(dialog, "update");
                 }
             }
         });

LW_SCENE("set-password", "The set password dialog of an account without one",
         [](screens::SceneContext &c) {
             // The same dialog kind as in change-password. Nothing in the request says whether to
             // set or change, so the form shown depends on the account, and the fallback here is
             // one without a password.
             openDialog(c, app::DialogKind::ChangePassword,
                        {{QStringLiteral("accountId"), lockedAccount(c, "Everyday")}});
         });

LW_SCENE("remove-password", "The remove password dialog", [](screens::SceneContext &c) {
    openDialog(c, app::DialogKind::RemovePassword,
               {{QStringLiteral("accountId"), lockedAccount(c)}});
});

LW_SCENE("remove-password-confirm", "The confirmation before a password is removed",
         [](screens::SceneContext &c) {
             const QString id = lockedAccount(c);
             // accountColors works on c.accountId, which may not be the account lockedAccount
             // chose, so the theme is built here for the returned id. Dark mode and seed are
             // already on that account's state.
             auto *theme = new app::AccountTheme(&c.services);
             theme->setServices(&c.services);
             theme->setAccountId(id);
             // The callback is empty, so this scene removes no password when the question is
             // confirmed.
             app::startFlow(app::showThemedConfirmDeleteDialog(
                 *c.services.dialogs(), app::PasswordManagementTexts::removeConfirmation, [] {},
                 theme->colors()));
         });
