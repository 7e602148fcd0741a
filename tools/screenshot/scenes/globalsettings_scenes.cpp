// Scenes of the overview's settings dialog and the dialogs of its flows.
#include "../scene.h"
#include "accounts/dialogs/account_overview_page_actions.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/overview_settings_controller.h"
#include "accounts/dialogs/overview_settings_controller_testing.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/flow.h"
#include "kit/screen/scheme_colors.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/storage/ledger_boxes.h"

#include <QQuickItem>
#include <QVariantMap>

namespace {

// Registers scenes for the overview's settings dialog and for the dialogs of its export, import
// and delete flows. Some scenes call the real page actions or the settings controller and let them
// open the dialog; others build a request by hand and pass it to showDialog, so a dialog can be
// shown without the work that normally leads to it. Tasks go through startFlow, since a scene's
// function returns without waiting for an answer. openSettings is the common first step: it
// returns the dialog on top, whose controller property the later steps use.
QCoro::Task<void> showDialog(app::DialogHost &host, app::DialogRequest request)
{
    co_await host.open(std::move(request));
}

// The overview's dialogs take its colours, as the flows give them.
const QString colorsKey = QStringLiteral("colors");
// The pointer is stored as a plain QObject pointer, so the variant's type is QObject* and not the
// colours' own class.
QVariant homeColors(screens::SceneContext &c)
{
    return QVariant::fromValue<QObject *>(c.services.homeColors());
}

// topDialog() is called on QmlDialogHost, so the host that the services give out has to be cast
// down to it first.
app::QmlDialogHost *qmlHost(screens::SceneContext &c)
{
    return qobject_cast<app::QmlDialogHost *>(c.services.dialogs());
}

// Opens the settings dialog; --arg user=google|other shows a signed-in user
// (with or without "Delete Everything").
QQuickItem *openSettings(screens::SceneContext &c)
{
    auto *actions = app::AccountOverviewPageActions::forPage(&c.services);
    actions->_showSettingsSheet();
    // This is whatever dialog is on top right now, so it has to be read directly after the
    // settings sheet is asked for and before another dialog opens.
    QQuickItem *dialog = qmlHost(c)->topDialog();
    const QString user = c.args.value(QStringLiteral("user"));
    if (dialog && !user.isEmpty()) {
        auto *controller =
            dialog->property("controller").value<app::OverviewSettingsController *>();
        if (controller) {
            // The user is put into the controller directly, with no sign-in. Any non-empty option
            // does this, but only google passes true as the last argument: user=other and user=abc
            // both give a signed-in user with false. The invalid photoURL variant stands for a
            // user without a picture.
            app::setUserForTesting(
                *controller,
                {{QStringLiteral("uid"), QStringLiteral("u-1")},
                 {QStringLiteral("email"), QStringLiteral("pat.lee@example.com")},
                 {QStringLiteral("displayName"), QStringLiteral("Pat Lee")},
                 {QStringLiteral("photoURL"), QVariant()}},
                user == QLatin1String("google"));
        }
    }
    return dialog;
}

} // namespace

LW_SCENE("overview-settings",
         "The overview's settings dialog (--arg user=google or user=other: signed in)",
         [](screens::SceneContext &c) { openSettings(c); });

LW_SCENE("overview-settings-sign-in-failed",
         "The settings dialog after a sign-in failed (the fixture has no Firebase app)",
         [](screens::SceneContext &c) {
             if (QQuickItem *dialog = openSettings(c)) {
                 if (auto *controller = dialog->property("controller")
                                            .value<app::OverviewSettingsController *>()) {
                     // Goes through the controller's own signIn(), so the dialog has to be open
                     // first; without a controller the scene shows what openSettings left.
                     controller->signIn();
                 }
             }
         });

LW_SCENE("overview-about", "The About box over the settings dialog", [](screens::SceneContext &c) {
    if (QQuickItem *dialog = openSettings(c)) {
        if (auto *controller =
                dialog->property("controller").value<app::OverviewSettingsController *>()) {
            // Asked of the open dialog's controller, so the settings dialog stays beneath the
            // About box.
            controller->showAbout();
        }
    }
});

LW_SCENE("overview-delete-confirm", "The confirmation of \"Delete Everything\"",
         [](screens::SceneContext &c) {
             auto *actions = app::AccountOverviewPageActions::forPage(&c.services);
             // Starts the page's own delete flow, whose first step is the confirmation.
             // openSettings isn't called, so no settings dialog lies beneath it.
             app::startFlow(actions->_deleteCloudAccountNow());
         });

LW_SCENE("overview-delete-progress", "The spinner while everything is deleted",
         [](screens::SceneContext &c) {
             // Only the spinner is opened and no deletion is started. Nothing in this scene closes
             // it, so it stays up for the picture.
             app::startFlow(showDialog(*c.services.dialogs(),
                                       {app::DialogKind::OverviewProgress,
                                        {{QStringLiteral("colors"),
                                          QVariant::fromValue<QObject *>(c.services.homeColors())}},
                                        false}));
         });

LW_SCENE("export-sealing-progress", "The spinner while an export is sealed, with Cancel",
         [](screens::SceneContext &c) {
             // The same dialog kind as the delete spinner; the label and cancellable properties
             // make the difference. No export runs behind it.
             app::startFlow(showDialog(
                 *c.services.dialogs(),
                 {app::DialogKind::OverviewProgress,
                  {{QStringLiteral("label"), app::AccountOverviewPageActions::sealingLabel},
                   {QStringLiteral("cancellable"), true},
                   {QStringLiteral("colors"),
                    QVariant::fromValue<QObject *>(c.services.homeColors())}},
                  false}));
         });

LW_SCENE("import-mode-sheet", "How a file's one account is imported", [](screens::SceneContext &c) {
    app::startFlow(showDialog(*c.services.dialogs(),
                              {app::DialogKind::ImportMode, {{colorsKey, homeColors(c)}}, true}));
});

LW_SCENE("import-confirm", "The confirmation of a one-account import", [](screens::SceneContext &c) {
    // A small sample account with two transactions, 250 and 89.99. The message is made from it by
    // singleImportSummary, so the scene needs no import file and no text of its own.
    const ledger::Json account = ledger::json::parse(QStringLiteral(
        R"({"name":"Holiday fund","state":{"transactions":[{"amount":250},{"amount":89.99}]}})"));
    app::startFlow(showDialog(
        *c.services.dialogs(),
        {app::DialogKind::ImportConfirm,
         {{QStringLiteral("message"),
           app::AccountOverviewPageActions::singleImportSummary(account, QStringLiteral("merge"))},
          {colorsKey, homeColors(c)}},
         true}));
});

LW_SCENE("import-replace-confirm", "The question before a whole-list import",
         [](screens::SceneContext &c) {
             // The question is built from the sample numbers 3 and 2. The callback is empty, so
             // this scene runs no import when the question is confirmed.
             app::startFlow(app::showThemedConfirmDeleteDialog(
                 *c.services.dialogs(), app::AccountOverviewPageActions::replacementQuestion(3, 2),
                 [] {}, c.services.homeColors(), app::AccountOverviewPageActions::replaceTitle,
                 app::AccountOverviewPageActions::replaceButtonText));
         });

LW_SCENE("overview-export-destinations",
         "The all-accounts export's destination sheet (--arg location=PATH adds the saved row)",
         [](screens::SceneContext &c) {
             const QString location = c.args.value(QStringLiteral("location"));
             if (!location.isEmpty()) {
                 // The location has to be stored before the export flow starts below, and the box
                 // has to be open before the put. Without the option nothing is written, and a
                 // location already stored stays as it is.
                 auto boxes = c.services.boxes();
                 if (!boxes->isBoxOpen(ledger::LedgerBoxes::appBox)) {
                     boxes->openBox(ledger::LedgerBoxes::appBox);
                 }
                 boxes->put(ledger::LedgerBoxes::appBox, app::ExportSettings::locationKey,
                            location);
             }
             // Opened first so that the destination sheet comes up over the settings dialog.
             openSettings(c);
             auto *actions = app::AccountOverviewPageActions::forPage(&c.services);
             app::startFlow(actions->_exportAccounts());
         });
