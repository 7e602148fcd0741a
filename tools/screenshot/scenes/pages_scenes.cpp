// Scenes of the analytics, calendar and savings pages and their dialogs.
#include "fixture/screen_fixture.h"
#include "../scene.h"
#include "accounts/pages/analytics_view_model.h"
#include "accounts/pages/calendar_view_model.h"
#include "accounts/pages/savings_ledger_view_model.h"
#include "ledger/records/account_state.h"
#include "platform/preference_store.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace {

// Pushes the page in the account's theme (--dark, --seed) and, once it is
// built, hands its view model to then.
template<typename Model>
void showPage(screens::SceneContext &c, const QString &component, const QString &objectName,
              std::function<void(Model &)> then = {})
{
    // Set on the account before the push, so the page finds its theme in place when it is built.
    auto &state = c.services.providers()->accountState(c.accountId);
    state.setDarkMode(c.dark);
    if (c.hasSeed) {
        state.setSeedColor(c.seed);
    }
    c.services.navigator()->push({component, {{QStringLiteral("accountId"), c.accountId}}, {}});
    // Without a callback there is nothing to wait for, and no timer is started.
    if (!then) {
        return;
    }
    // The page is looked for 150 ms later, once the event loop has had time to build it. There is
    // no second try: if the page isn't there by then, the callback isn't called. The name and the
    // callback are captured by value because showPage has returned by that time.
    QTimer::singleShot(150, [objectName, then] {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            auto *window = qobject_cast<QQuickWindow *>(w);
            if (!window) {
                continue;
            }
            if (auto *page = screens::findItem(window->contentItem(), objectName)) {
                // Gives null when the page's model isn't of the type asked for, and the callback
                // is then skipped. The loop doesn't stop at a match, so each window holding such a
                // page gets the call.
                if (auto *model = page->property("model").value<Model *>()) {
                    then(*model);
                }
            }
        }
    });
}

} // namespace

LW_SCENE("analytics",
         "The analytics page (--arg mode=alltime, --arg chart=ring, --arg month=N, --arg year=Y)",
         [](screens::SceneContext &c) {
             const bool ring = c.args.value(QStringLiteral("chart")) == QLatin1String("ring");
             // The chart is chosen through the fixture's preference file and not through the view
             // model, so it is written before the page is pushed. It is written on each run, 1 for
             // ring and 0 otherwise, so an earlier ring doesn't linger.
             platform::PreferenceStore::openFile(c.fixture.preferenceFile())
                 ->setInt(app::AnalyticsViewModel::chartIndexKey, ring ? 1 : 0);
             const QMap<QString, QString> args = c.args;
             // The model type is named because it can't be deduced from a lambda passed as a
             // std::function.
             showPage<app::AnalyticsViewModel>(
                 c, QStringLiteral("AnalyticsPage"), QStringLiteral("analyticsPage"),
                 [args](app::AnalyticsViewModel &m) {
                     // The options are applied in a fixed order: year, month, then all-time. Each
                     // is skipped when absent, so month=4 alone keeps the year the page opened
                     // with.
                     if (args.contains(QStringLiteral("year"))) {
                         m.chooseYear(args.value(QStringLiteral("year")).toInt());
                     }
                     if (args.contains(QStringLiteral("month"))) {
                         m.chooseMonth(args.value(QStringLiteral("month")).toInt());
                     }
                     if (args.value(QStringLiteral("mode")) == QLatin1String("alltime")) {
                         // This flips the mode and doesn't set it, so it reaches all-time only
                         // because the page was opened afresh in its other mode.
                         m.toggleAllTime();
                     }
                 });
         });

LW_SCENE("calendar", "The calendar page (--arg day=N opens that day's dialog)",
         [](screens::SceneContext &c) {
             // A missing option or text that isn't a number gives 0, which opens no dialog.
             const int day = c.args.value(QStringLiteral("day")).toInt();
             showPage<app::CalendarViewModel>(
                 c, QStringLiteral("CalendarPage"), QStringLiteral("calendarPage"),
                 [day](app::CalendarViewModel &m) {
                     if (day > 0) {
                         // The day is counted from the start of the visible month: day=1 adds 0
                         // days and day=20 adds 19. There is no upper check, so 31 in a month of
                         // 30 days gives the first of the next month.
                         app::startFlow(m.showDayEntriesDialog(m.visibleMonth().addDays(day - 1)));
                     }
                 });
         });

LW_SCENE("savings",
         "The savings ledger (--arg dialog=withdraw|options|edit opens that dialog; --arg "
         "typed=TEXT types into the withdraw dialog's amount)",
         [](screens::SceneContext &c) {
             const QString dialog = c.args.value(QStringLiteral("dialog"));
             const QString typed = c.args.value(QStringLiteral("typed"));
             showPage<app::SavingsLedgerViewModel>(
                 c, QStringLiteral("SavingsLedgerPage"), QStringLiteral("savingsLedgerPage"),
                 [dialog, typed, &c](app::SavingsLedgerViewModel &m) {
                     if (dialog == QLatin1String("withdraw")) {
                         app::startFlow(m.showWithdrawDialog());
                         auto *host = qobject_cast<app::QmlDialogHost *>(c.services.dialogs());
                         // findItem accepts a null root, so a host without an open dialog simply
                         // gives no field.
                         QQuickItem *field = host ? screens::findItem(host->topDialog(),
                                                                      QStringLiteral("amountField"))
                                                  : nullptr;
                         // One character at a time, as typed: each is checked alone.
                         for (const QChar ch : typed) {
                             // The cursor position is read again for each character, so the text
                             // grows in order: in an empty field, typed=12 puts 1 at position 0
                             // and 2 at position 1.
                             if (field) {
                                 QMetaObject::invokeMethod(
                                     field, "insert",
                                     Q_ARG(int, field->property("cursorPosition").toInt()),
                                     Q_ARG(QString, QString(ch)));
                             }
                         }
                         // Withdrawing needs no earlier entry, so the search through the log below
                         // is only for options and edit.
                         return;
                     }
                     // The newest withdrawal of the log.
                     for (const auto &entry : m.log()->entries()) {
                         if (!app::savings::isWithdrawal(entry)) {
                             continue;
                         }
                         if (dialog == QLatin1String("options")) {
                             app::startFlow(m.showWithdrawalOptions(entry.id()));
                         } else if (dialog == QLatin1String("edit")) {
                             app::startFlow(m.showEditWithdrawalDialog(entry.id()));
                         }
                         // Stops at the first withdrawal, so at most one dialog opens. A log
                         // without withdrawals opens none and leaves just the page.
                         break;
                     }
                 });
         });
