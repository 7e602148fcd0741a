/*
 * Mirrors the accounts store into a list model with counts, a status line and a colour scheme, and
 * runs the unlock dialogs that lead from a tile to its account shell. Setting the services wires
 * the store and brightness signals to refresh() and applyTheme(), then runs both once so the page
 * matches its new source. refresh() reads everything from the store again and signals what moved.
 * The unlock flow is a coroutine that can outlive the page, so after each wait it checks page and
 * services before using them.
 */
#include "account_overview_model.h"

#include "accounts/dialogs/dialog_kind.h"
#include "accounts/services/accounts_services.h"
#include "accounts/util/shell_launch.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/platform_brightness.h"
#include "kit/screen/providers.h"
#include "kit/screen/qml_app_services.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "kit/services/biometric_service.h"
#include "ledger/store/accounts_store.h"

namespace app {

// The page and the dialogs it opens share one orange.
static_assert(AccountOverviewModel::kSeedColor == AppServices::homeSeedColor);

namespace {
// The unlock dialogs answer true or false and are not closed by a tap outside.
DialogRequest unlockRequest(DialogKind kind, const QString &accountId)
{
    return {kind, {{QStringLiteral("accountId"), accountId}}, false};
}
} // namespace

// Starts light because no brightness is known before services are set; applyTheme() corrects it
// then. Both children belong to this model and are never swapped, which is what lets their
// properties be CONSTANT.
AccountOverviewModel::AccountOverviewModel(QObject *parent)
    : QObject(parent)
    , m_accounts(new AccountsListModel(this))
    , m_colors(new SchemeColors(ledger::ColorScheme::fromSeed(kSeedColor, false), this))
{
}

AccountOverviewModel::~AccountOverviewModel() = default;

void AccountOverviewModel::classBegin()
{
    m_complete = false;
}

void AccountOverviewModel::componentComplete()
{
    m_complete = true;
    // Services assigned before completion win; qmlAppServices() is only the fallback.
    if (!m_services) {
        if (AppServices *services = qmlAppServices(this)) {
            setServices(services);
        }
    }
}

void AccountOverviewModel::setServices(AppServices *services)
{
    if (m_services == services) {
        return;
    }
    // The old connections go first, or the previous store would keep refreshing a page that now
    // shows another one.
    for (const auto &c : std::as_const(m_connections)) {
        disconnect(c);
    }
    m_connections.clear();
    m_services = services;
    if (m_services) {
        if (PlatformBrightness *b = m_services->brightness()) {
            m_connections.append(connect(b, &PlatformBrightness::darkChanged, this,
                                         &AccountOverviewModel::applyTheme));
        }
        if (ledger::AccountsStore *s = store()) {
            m_connections.append(
                connect(s, &ledger::AccountsStore::changed, this, &AccountOverviewModel::refresh));
            m_connections.append(
                connect(s, &ledger::AccountsStore::started, this, &AccountOverviewModel::refresh));
        }
    }
    // Null services run through here too: the theme falls back to light and the list becomes empty
    // and loading.
    emit servicesChanged();
    applyTheme();
    refresh();
}

ledger::AccountsStore *AccountOverviewModel::store() const
{
    if (!m_services || !m_services->providers()) {
        return nullptr;
    }
    return &m_services->providers()->accountsStore();
}

bool AccountOverviewModel::dark() const
{
    return m_colors->dark();
}

void AccountOverviewModel::applyTheme()
{
    const bool wantDark =
        m_services && m_services->brightness() && m_services->brightness()->dark();
    if (wantDark != m_colors->dark()) {
        m_colors->setScheme(ledger::ColorScheme::fromSeed(kSeedColor, wantDark));
        emit themeChanged();
    }
}

void AccountOverviewModel::refresh()
{
    ledger::AccountsStore *s = store();
    const QList<ledger::Account> list = s ? s->accounts() : QList<ledger::Account>();
    // Taken before setAccounts(), because totalCount() reads the list model and would afterwards
    // give the new number already.
    const int total = totalCount();
    const int locked = m_locked;
    m_accounts->setAccounts(list);
    m_locked = int(std::count_if(list.cbegin(), list.cend(),
                                 [](const ledger::Account &a) { return a.isLocked(); }));

    using Status = ledger::AccountsStore::LoadStatus;
    // Without a store the status counts as Pending, so the list area stays blank instead of
    // claiming there are no accounts.
    const Status status = s ? s->loadStatus() : Status::Pending;
    const bool loading = status == Status::Pending;
    QString text;
    if (status == Status::Failed) {
        text = loadFailedText;
    } else if (status == Status::KeyUnavailable) {
        text = keyUnavailableText;
    }
    if (total != totalCount() || locked != m_locked) {
        emit countsChanged();
    }
    const bool canCreate = status != Status::KeyUnavailable;
    // showEmpty depends on the total but notifies through statusChanged, so going from 0 accounts
    // to 1 must emit it even when the other three values stand still. Going from 1 to 2 need not.
    if (loading != m_loading || text != m_statusText || canCreate != m_canCreate ||
        (total == 0) != (totalCount() == 0)) {
        m_loading = loading;
        m_statusText = text;
        m_canCreate = canCreate;
        emit statusChanged();
    }
}

bool AccountOverviewModel::tileShown(const QPointer<AccountOverviewModel> &page,
                                     const QString &accountId)
{
    if (!stillShown(page)) {
        return false;
    }
    ledger::AccountsStore *s = page->store();
    return s && s->byId(accountId).has_value();
}

void AccountOverviewModel::openAccount(const QString &accountId)
{
    // A tap that lands while a shell covers the overview opens nothing.
    if (m_unlocking || !m_services || !overviewOnTop(*m_services->navigator())) {
        return;
    }
    startFlow(unlockAndOpen(accountId), m_services->messages());
}

void AccountOverviewModel::openSettings()
{
    if (!m_services) {
        return;
    }
    // The services are passed as a parameter, not captured: a coroutine keeps its parameters in
    // its frame, while captures would die with the temporary lambda at the first suspension.
    startFlow(
        [](QPointer<AppServices> services) -> QCoro::Task<void> {
            DialogRequest request{DialogKind::OverviewSettings, {}, true};
            request.properties.insert(QStringLiteral("colors"),
                                      QVariant::fromValue<QObject *>(services->homeColors()));
            co_await services->dialogs()->open(std::move(request));
        }(m_services),
        m_services->messages());
}

// Takes the id by value so that the coroutine frame owns it across waits. An unlocked account runs
// straight to the shell without waiting.
QCoro::Task<void> AccountOverviewModel::unlockAndOpen(QString accountId)
{
    QPointer<AccountOverviewModel> page(this);
    if (m_unlocking || !m_services || !store()) {
        co_return;
    }
    const std::optional<ledger::Account> tapped = store()->byId(accountId);
    if (!tapped) {
        co_return;
    }
    if (tapped->isLocked()) {
        // Set before the first co_await, so a second tap during the dialogs is turned away.
        m_unlocking = true;
        // Ends the unlock, whichever way the flow leaves.
        struct Unlocking
        {
            QPointer<AccountOverviewModel> page;
            ~Unlocking()
            {
                if (page) {
                    page->m_unlocking = false;
                }
            }
        } unlocking{page};

        QPointer<AppServices> services = m_services;
        bool unlocked = false;
        BiometricService biometrics(AccountsServices::of(*services).localAuth());
        const bool available = co_await biometrics.isBiometricAvailable();
        if (!tileShown(page, accountId) || !services) {
            co_return;
        }
        // Dereferencing byId() needs no check of its own: tileShown() has just found the account
        // and nothing suspends in between.
        if (available && page->store()->byId(accountId)->enableBiometric()) {
            QCoro::Task<std::optional<bool>> asking = askDialog<bool>(
                *services->dialogs(), unlockRequest(DialogKind::BiometricAuth, accountId));
            // A dialog that ends without an answer counts as not unlocked.
            unlocked = (co_await std::move(asking)).value_or(false);
            if (!tileShown(page, accountId) || !services) {
                co_return;
            }
        }
        // Reached when biometrics are unavailable, not enabled for the account, or did not
        // succeed, so the password is the fallback in each case.
        if (!unlocked) {
            QCoro::Task<std::optional<bool>> asking = askDialog<bool>(
                *services->dialogs(), unlockRequest(DialogKind::PasswordAuth, accountId));
            unlocked = (co_await std::move(asking)).value_or(false);
        }
        if (!unlocked || !stillShown(page) || !services) {
            co_return;
        }
        // Holding the shared pointer keeps the clock alive through the delay even if the services
        // go away meanwhile.
        const std::shared_ptr<ScreenClock> clock = services->sharedClock();
        co_await clock->delay(kUnlockDelayMs);
        if (!stillShown(page) || !services) {
            co_return;
        }
    }
    ledger::AccountsStore *s = page->store();
    // The account can vanish from the store during the password dialog or the delay, where only
    // page and services were checked, so it is looked up once more.
    if (s && s->byId(accountId)) {
        openAccountShellFromOverview(*page->m_services->navigator(), accountId);
    }
}

} // namespace app
