// Scenes of the account's settings tab and the export destinations.
#include "../scene.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/policy_texts.h"
#include "accounts/pages/settings_page_model.h"
#include "accounts/view_model/account_theme.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace {

// Once the page is up: scrolls it (--arg scroll=bottom) and opens the theme
// list (--arg themes=1).
void afterPageShown(const QMap<QString, QString> &args)
{
    // The page is pushed just before this is called, so the lookup waits 450 ms for it to be
    // there. The map is captured by value because the lambda runs from the event loop, after this
    // function has returned and its reference may no longer be valid.
    QTimer::singleShot(450, [args] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(window);
            // A window that is not a QQuickWindow casts to null and is skipped along with windows
            // that hold no such item. If no window has the page, both arguments are ignored
            // without a warning.
            QQuickItem *page =
                quick ? screens::findItem(quick->contentItem(), "settingsPage") : nullptr;
            if (!page) {
                continue;
            }
            if (args.value(QStringLiteral("scroll")) == QLatin1String("bottom")) {
                for (QQuickItem *child : page->childItems()) {
                    // Only direct children of the page are looked at; inherits() also accepts
                    // types derived from Flickable, such as a ListView.
                    if (child->inherits("QQuickFlickable")) {
                        // The last scroll offset is the content height less the visible height:
                        // 1400 of content in a height of 800 gives 600. Content of 500 would give
                        // -300, which qMax turns into 0 so that a short page stays at its top.
                        const qreal bottom =
                            child->property("contentHeight").toReal() - child->height();
                        child->setProperty("contentY", qMax<qreal>(0, bottom));
                    }
                }
            }
            // The method is looked up by name at run time and is called only when the argument is
            // "1". Renaming it in the page still compiles and shows up only as the warning below.
            if (args.value(QStringLiteral("themes")) == QLatin1String("1") &&
                !QMetaObject::invokeMethod(page, "openThemeList")) {
                qWarning("The theme list did not open");
            }
        }
    });
}

// Shared by the settings scenes; those with a dialog call it first so that the dialog opens over
// the page.
void showSettingsPage(screens::SceneContext &c)
{
    screens::accountColors(c);
    c.services.navigator()->push(
        {QStringLiteral("SettingsPage"), {{QStringLiteral("accountId"), c.accountId}}, {}});
    afterPageShown(c.args);
}

} // namespace

LW_SCENE("settings",
         "The account's settings tab (--account Private has a password; --arg scroll=bottom "
         "shows the foot; --arg themes=1 opens the theme colours)",
         [](screens::SceneContext &c) { showSettingsPage(c); });

LW_SCENE("settings-edit", "The edit dialog of the settings tab over it",
         [](screens::SceneContext &c) {
             showSettingsPage(c);
             // When the store has no such account, the name and currency become empty strings and
             // the dialog is still requested.
             const auto account = c.services.providers()->accountsStore().byId(c.accountId);
             app::DialogRequest request{
                 app::DialogKind::EditAccount,
                 {{QStringLiteral("accountId"), c.accountId},
                  {QStringLiteral("name"), account ? account->name() : QString()},
                  {QStringLiteral("currency"), account ? account->currency() : QString()}},
                 true};
             // The lambda captures nothing on purpose: a coroutine's parameters are kept in its
             // frame, while captures would die with the temporary lambda at the first suspension.
             // The request is therefore copied in, but the host is a reference and must outlive
             // the flow.
             app::startFlow([](app::DialogHost &host, app::DialogRequest r) -> QCoro::Task<void> {
                 QCoro::Task<QVariant> opened = host.open(r);
                 co_await std::move(opened);
             }(*c.services.dialogs(), request));
         });

LW_SCENE("settings-delete", "The delete confirmation of the settings tab over it",
         [](screens::SceneContext &c) {
             showSettingsPage(c);
             // The callback is empty, so running it deletes nothing.
             app::startFlow(app::showThemedConfirmDeleteDialog(
                 *c.services.dialogs(), app::SettingsPageModel::deleteConfirmation, [] {},
                 screens::accountColors(c)));
         });

LW_SCENE("settings-policy",
         "A policy text of the settings tab (--arg terms=1 for the terms of service)",
         [](screens::SceneContext &c) {
             showSettingsPage(c);
             // Only the exact value "1" selects the terms; a missing argument or "true" shows the
             // privacy policy.
             const bool terms = c.args.value(QStringLiteral("terms")) == QLatin1String("1");
             app::DialogRequest request{
                 app::DialogKind::Policy,
                 {{QStringLiteral("accountId"), c.accountId},
                  {QStringLiteral("title"),
                   terms ? QStringLiteral("Terms of Service") : QStringLiteral("Privacy Policy")},
                  {QStringLiteral("text"),
                   terms ? app::PolicyTexts::termsOfService() : app::PolicyTexts::privacyPolicy()}},
                 true};
             // Host and request go in as parameters, not captures, so that they stay usable after
             // the coroutine suspends.
             app::startFlow([](app::DialogHost &host, app::DialogRequest r) -> QCoro::Task<void> {
                 QCoro::Task<QVariant> opened = host.open(r);
                 co_await std::move(opened);
             }(*c.services.dialogs(), request));
         });

LW_SCENE("export-sheet",
         "The export destination sheet in the account's theme (--arg location=PATH shows the "
         "stored location's row)",
         [](screens::SceneContext &c) {
             std::optional<QString> location;
             // contains() keeps a missing argument apart from an empty one: without it the
             // optional stays unset, while an empty value still sets it. value() alone would
             // return an empty string for both.
             if (c.args.contains(QStringLiteral("location"))) {
                 location = c.args.value(QStringLiteral("location"));
             }
             // No settings page is pushed here. The colours are passed as a plain pointer, which
             // must stay valid until the flow ends.
             app::startFlow([](app::DialogHost &host, std::optional<QString> location,
                               app::SchemeColors *colors) -> QCoro::Task<void> {
                 QCoro::Task<std::optional<QString>> choosing =
                     app::chooseExportDestination(host, {}, location, colors);
                 // The chosen destination is dropped, so this flow goes no further than the
                 // choice.
                 co_await std::move(choosing);
             }(*c.services.dialogs(), location, screens::accountColors(c)));
         });
