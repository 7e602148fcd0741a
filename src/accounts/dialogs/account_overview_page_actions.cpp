/*
 * Gives the overview page its actions object and opens the settings dialog from it. forPage()
 * looks among the owner's direct children before making a new object, so the owner's lifetime
 * bounds that of the actions. The settings dialog is started as a detached flow, and it receives
 * the owner as its page.
 */
#include "account_overview_page_actions.h"

#include "account_overview_page_actions_testing.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/overview_actions_support.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/scheme_colors.h"

namespace app {

QCoro::Task<void> detach(QCoro::Task<QVariant> dialog)
{
    // The task is a by-value parameter, so this coroutine keeps the dialog's task alive while it
    // waits. The dialog's answer is dropped.
    co_await std::move(dialog);
}

QVariant homeColorsOf(const AppServices *services)
{
    return QVariant::fromValue<QObject *>(services ? services->homeColors() : nullptr);
}

AccountOverviewPageActions *AccountOverviewPageActions::forPage(AppServices *services,
                                                                QObject *page)
{
    QObject *owner = page ? page : static_cast<QObject *>(services);
    if (!owner) {
        return nullptr;
    }
    const auto existing =
        owner->findChildren<AccountOverviewPageActions *>(QString(), Qt::FindDirectChildrenOnly);
    // One owner can hold several of these objects, one for each services object.
    for (AccountOverviewPageActions *actions : existing) {
        if (actions->m_services == services) {
            return actions;
        }
    }
    return new AccountOverviewPageActions(services, owner);
}

AccountOverviewPageActions::AccountOverviewPageActions(AppServices *services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

void AccountOverviewPageActions::_showSettingsSheet()
{
    if (!m_services) {
        return;
    }
    DialogRequest request{DialogKind::OverviewSettings,
                          {{QStringLiteral("page"), QVariant::fromValue(parent())},
                           {QStringLiteral("colors"), homeColorsOf(m_services)}},
                          true};
    startFlow(detach(m_services->dialogs()->open(std::move(request))));
}

void setProgressDelayMsForTesting(AccountOverviewPageActions &actions, int ms)
{
    actions.m_progressDelayMs = ms;
}

} // namespace app
