#include "account_shell_model.h"

#include "accounts/services/accounts_services.h"
#include "ledger/store/accounts_store.h"
#include "page_snap_policy.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "kit/screen/sponsored_content.h"

#include <algorithm>

namespace app {

namespace {
// A lookup that fails although the account has not gone: no id at all, or a
// record the store lists whose state cannot be had.
bool lookupFailed(ProviderContainer &providers, const QString &accountId)
{
    if (accountId.isEmpty()) {
        return true;
    }
    return providers.accountsStore().byId(accountId).has_value() &&
           !providers.accountStateError(accountId).isEmpty();
}
} // namespace

AccountShellModel::AccountShellModel(QObject *parent)
    : AccountViewModel(parent)
{
}

void AccountShellModel::refresh()
{
    QString name;
    QString currency;
    bool dark = false;
    if (ledger::AccountState *s = state()) {
        dark = s->isDarkMode();
        if (ProviderContainer *p = providers()) {
            if (const auto account = p->accountsStore().byId(accountId())) {
                name = account->name();
                currency = account->currency();
            }
        }
    } else if (ProviderContainer *p = providers(); p && lookupFailed(*p, accountId())) {
        // The store lists the account (or no account was named) but its
        // state cannot be had: nothing to go back to the overview for.
        setError(accountId().isEmpty() ? QStringLiteral("No account to show")
                                       : p->accountStateError(accountId()));
    } else if (!accountId().isEmpty() && services() && !m_leaving) {
        // Gone from the store: after the frame that shows "Account not
        // found.", a fresh overview becomes the only page.
        m_leaving = true;
        QPointer<AppServices> svc = services();
        svc->clock().afterNextFrame(this, [svc] {
            if (svc) {
                svc->navigator()->replaceWithHome();
            }
        });
    }
    if (name != m_name || currency != m_currency || dark != m_darkMode) {
        m_name = name;
        m_currency = currency;
        m_darkMode = dark;
        emit accountChanged();
    }
}

void AccountShellModel::pageFailed(const QString &message)
{
    if (m_error.isEmpty()) {
        setError(message.isEmpty() ? QStringLiteral("The page could not be built") : message);
    }
}

void AccountShellModel::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        emit errorChanged();
    }
}

void AccountShellModel::selectTab(int tab)
{
    if (tab < 0 || tab > settingsTab) {
        return;
    }
    if (tab == settingsTab) {
        setIndex(settingsTab);
        return;
    }
    if (m_index == settingsTab || m_index != tab) {
        setIndex(tab);
    }
    // The jump: the tab is already selected, so the page change asks nothing.
    setPage(tab);
    pageShown(tab);
}

void AccountShellModel::pageShown(int page)
{
    if (page < 0 || page >= pageCount) {
        return;
    }
    setPage(page);
    if (page == m_index) {
        return;
    }
    setIndex(page);
    if (AppServices *svc = services()) {
        QPointer<AppServices> guard(svc);
        svc->clock().afterNextFrame(this, [guard] {
            if (guard) {
                askWithoutWaiting(AccountsServices::of(*guard).sponsored().showAdIfAllowed());
            }
        });
    }
}

double AccountShellModel::dragOffset(double fingerDx) const
{
    return PageSnapPolicy::contentOffset(fingerDx);
}

int AccountShellModel::settlePage(double fingerDx, double velocityX, double pageWidth) const
{
    return PageSnapPolicy::settle(m_page, fingerDx, velocityX, pageWidth, pageCount);
}

void AccountShellModel::back()
{
    AppServices *svc = services();
    if (!svc) {
        return;
    }
    if (svc->navigator()->canPop()) {
        svc->navigator()->pop();
    } else {
        svc->navigator()->replaceWithHome();
    }
}

void AccountShellModel::setIndex(int index)
{
    if (m_index != index) {
        m_index = index;
        emit indexChanged();
    }
}

void AccountShellModel::setPage(int page)
{
    page = std::clamp(page, 0, pageCount - 1);
    if (m_page != page) {
        m_page = page;
        emit pageChanged();
    }
}

} // namespace app
