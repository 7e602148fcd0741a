// Scenes of one account: the shell on each tab, the entry editor, its date
// picker, the entry options and the recurring log.
#include "fixture/screen_fixture.h"
#include "../scene.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/pages/account_shell_model.h"
#include "accounts/util/account_routes.h"
#include "accounts/view_model/account_theme.h"
#include "accounts/widgets/entry_editor_flow.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "ledger/records/account_state.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// An item of the shown window by object name.
QQuickItem *shownItem(const QString &name)
{
    // The first match in Qt's window order wins; windows that aren't QQuickWindows have no item
    // tree and are skipped.
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (auto *qw = qobject_cast<QQuickWindow *>(w)) {
            if (QQuickItem *item = screens::findItem(qw->contentItem(), name)) {
                return item;
            }
        }
    }
    return nullptr;
}

// The scenes call this after accountColors, so the dark mode and seed are set on the account
// before its shell is pushed.
void pushShell(screens::SceneContext &c)
{
    c.services.navigator()->push(app::routes::accountShell(c.accountId));
}

// The entry titled --arg entry=TITLE (the newest recurring one by default).
std::optional<ledger::TransactionEntry> sceneEntry(screens::SceneContext &c)
{
    const QString title = c.args.value(QStringLiteral("entry"));
    // With no title the first recurring entry in list order is taken; with entry=Rent it is the
    // first one titled Rent, recurring or not. No match gives nullopt rather than some other
    // entry.
    for (const auto &e : c.services.providers()->accountState(c.accountId).transactions()) {
        if (title.isEmpty() ? e.recurring() : e.title() == title) {
            return e;
        }
    }
    return std::nullopt;
}

} // namespace

LW_SCENE("account-shell",
         "The account's shell (--arg tab=0..4 picks the tab; --arg allTime=1 the all-time totals; "
         "--arg failed=1 its error screen)",
         [](screens::SceneContext &c) {
             // Called for its effect on the account's state; the returned colours are dropped
             // because this scene opens no dialog that needs them.
             screens::accountColors(c);
             pushShell(c);
             // Looked up straight after the push, so the shell must already be in the window's
             // item tree. If it isn't found, the tab and failed options do nothing.
             QQuickItem *shell = shownItem(QStringLiteral("accountShell"));
             // Text that isn't a number becomes 0, the same as leaving the option out.
             const int tab = c.args.value(QStringLiteral("tab"), QStringLiteral("0")).toInt();
             if (auto *model =
                     shell ? shell->property("model").value<app::AccountShellModel *>() : nullptr) {
                 model->selectTab(tab);
                 if (c.args.value(QStringLiteral("failed")) == QLatin1String("1")) {
                     model->pageFailed(QStringLiteral("The page could not be built"));
                 }
             }
             if (c.args.value(QStringLiteral("allTime")) == QLatin1String("1")) {
                 // The all-time switch is set on the page's model, not the shell's, so the page is
                 // looked up only after selectTab has run.
                 if (QQuickItem *page = shownItem(QStringLiteral("accountPage"))) {
                     page->property("model").value<QObject *>()->setProperty("allTime", true);
                 }
             }
         });

LW_SCENE("entry-editor",
         "The entry editor over the shell, editing --arg entry=TITLE (or adding with "
         "--arg add=1)",
         [](screens::SceneContext &c) {
             app::SchemeColors *colors = screens::accountColors(c);
             pushShell(c);
             // The entry starts out empty, which is the request for adding. sceneEntry fills it
             // for editing; when that finds nothing, the request stays the same as with add=1.
             app::EntryEditorRequest request{&c.services, &c.services, c.accountId, std::nullopt,
                                             colors};
             if (c.args.value(QStringLiteral("add")) != QLatin1String("1")) {
                 request.entry = sceneEntry(c);
             }
             // The lambda captures nothing and takes the request as a parameter. A coroutine keeps
             // its parameters in its own frame, while captures would vanish with the temporary
             // lambda as soon as the editor suspends.
             app::startFlow([](app::EntryEditorRequest r) -> QCoro::Task<void> {
                 co_await app::runEntryEditor(std::move(r));
             }(request));
         });

LW_SCENE("date-picker", "The entry editor's date picker (--arg date=yyyy-MM-dd)",
         [](screens::SceneContext &c) {
             app::SchemeColors *colors = screens::accountColors(c);
             pushShell(c);
             const QString date =
                 c.args.value(QStringLiteral("date"), QStringLiteral("2024-02-20"));
             // The date goes over as text and isn't parsed here: date=2030-05-01 arrives unchanged
             // as initialDate, between the limits 2000-01-01 and 2100-01-01.
             app::DialogRequest request{
                 app::DialogKind::DatePicker,
                 {{QStringLiteral("firstDate"), QStringLiteral("2000-01-01")},
                  {QStringLiteral("lastDate"), QStringLiteral("2100-01-01")},
                  {QStringLiteral("initialDate"), date},
                  {QStringLiteral("colors"), QVariant::fromValue(colors)}},
                 true};
             app::startFlow([](app::DialogHost *host, app::DialogRequest r) -> QCoro::Task<void> {
                 co_await host->open(std::move(r));
             }(c.services.dialogs(), request));
         });

LW_SCENE("entry-options", "The options of an entry over the shell", [](screens::SceneContext &c) {
    app::SchemeColors *colors = screens::accountColors(c);
    pushShell(c);
    app::DialogRequest request{app::DialogKind::TransactionOptions,
                               {{QStringLiteral("colors"), QVariant::fromValue(colors)}},
                               true};
    app::startFlow([](app::DialogHost *host, app::DialogRequest r) -> QCoro::Task<void> {
        co_await host->open(std::move(r));
    }(c.services.dialogs(), request));
});

LW_SCENE("recurring-log", "The account's recurring templates", [](screens::SceneContext &c) {
    screens::accountColors(c);
    pushShell(c);
    // Pushed second, so the log lies on top and the shell is the page beneath it.
    c.services.navigator()->push(app::routes::recurringLog(c.accountId));
});
