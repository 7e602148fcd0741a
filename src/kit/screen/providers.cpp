#include "providers.h"

#include "kit/services/auth_service.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "ledger/theme/color_scheme.h"
#include "ledger/util/errors.h"

#include <QQmlEngine>

namespace app {

// One account's state as the views see it: a wrapper that forwards every
// read and edit to the live state the store owns and relays its notices. A
// merge, an import or a delete can destroy that state while a view still
// holds the proxy: then reads answer empty values and edits do nothing.
class AccountStateProxy final : public ledger::AccountState
{
public:
    explicit AccountStateProxy(ledger::AccountState *inner)
        : AccountState(inner->seedColor(), inner->isDarkMode(), inner->savingsTarget())
        , _inner(inner)
    {
        _relay = connect(inner, &AccountState::changed, this, [this] { emit changed(); });
    }
    ~AccountStateProxy() override { AccountStateProxy::dispose(); }

    ledger::Json toJson() const override { return _inner ? _inner->toJson() : ledger::Json(); }
    void dispose() override
    {
        if (_relay) {
            disconnect(_relay);
            _relay = {};
        }
        AccountState::dispose();
    }
    ledger::ColorScheme theme() const override
    {
        return _inner ? _inner->theme() : AccountState::theme();
    }
    bool isDarkMode() const override
    {
        return _inner ? _inner->isDarkMode() : AccountState::isDarkMode();
    }
    quint32 seedColor() const override
    {
        return _inner ? _inner->seedColor() : AccountState::seedColor();
    }
    double savingsTarget() const override
    {
        return _inner ? _inner->savingsTarget() : AccountState::savingsTarget();
    }
    ledger::DateTime settingsUpdatedAt() const override
    {
        return _inner ? _inner->settingsUpdatedAt() : AccountState::settingsUpdatedAt();
    }
    const ledger::Tombstones &deletedTransactions() const override
    {
        return _inner ? _inner->deletedTransactions() : AccountState::deletedTransactions();
    }
    void deleteTransaction(const QString &id) override
    {
        if (_inner) {
            _inner->deleteTransaction(id);
        }
    }
    void setDarkMode(bool value) override
    {
        if (_inner) {
            _inner->setDarkMode(value);
        }
    }
    void setSeedColor(quint32 argb) override
    {
        if (_inner) {
            _inner->setSeedColor(argb);
        }
    }
    void updateTransaction(const QString &id, ledger::TransactionCategory category, double amount,
                           const QString &title, const QString &note,
                           const ledger::DateTime &createdAt, bool recurring,
                           qint64 recurrenceDays) override
    {
        if (_inner) {
            _inner->updateTransaction(id, category, amount, title, note, createdAt, recurring,
                                      recurrenceDays);
        }
    }
    QString addTransaction(ledger::TransactionCategory category, double amount,
                           const QString &title, const QString &note,
                           std::optional<ledger::DateTime> createdAt, bool recurring,
                           qint64 recurrenceDays) override
    {
        if (_inner) {
            return _inner->addTransaction(category, amount, title, note, createdAt, recurring,
                                          recurrenceDays);
        }
        return {};
    }
    // A copy: the caller's list never reaches the real state.
    QList<ledger::TransactionEntry> transactions() const override
    {
        return _inner ? _inner->transactions() : QList<ledger::TransactionEntry>();
    }
    std::optional<ledger::TransactionEntry> entryById(const QString &id) const override
    {
        return _inner ? _inner->entryById(id) : std::nullopt;
    }

    bool relays() const { return bool(_relay); }
    // A proxy the store's last change replaced is stale, even while the
    // state it wrapped is still held elsewhere (a save in flight).
    bool isLive() const override { return !_inner.isNull() && bool(_relay); }

private:
    QPointer<ledger::AccountState> _inner;
    QMetaObject::Connection _relay;
};

ProviderContainer::ProviderContainer(Factories factories, QObject *parent)
    : QObject(parent)
    , m_factories(std::move(factories))
{
}

ProviderContainer::~ProviderContainer()
{
    for (AccountStateProxy *proxy : std::as_const(m_members)) {
        delete proxy;
    }
    m_members.clear();
    if (m_store) {
        m_store->dispose();
    }
}

ledger::AccountsStore &ProviderContainer::accountsStore()
{
    if (!m_store) {
        m_store = m_factories.accountsStore();
        connect(m_store.get(), &ledger::AccountsStore::changed, this,
                &ProviderContainer::onStoreChanged);
        connect(m_store.get(), &ledger::AccountsStore::saveFailed, this,
                &ProviderContainer::saveFailed);
    }
    return *m_store;
}

QString ProviderContainer::flushForExit()
{
    return m_store ? m_store->flushForExit() : QString();
}

AuthService &ProviderContainer::authService()
{
    if (!m_auth) {
        m_auth = m_factories.authService();
    }
    return *m_auth;
}

namespace {
// What the providers hand to QML stays theirs: the JavaScript engine must
// never collect it.
QObject *keptByCpp(QObject *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}
} // namespace

QObject *ProviderContainer::accountsStoreObject()
{
    return keptByCpp(&accountsStore());
}

QObject *ProviderContainer::authServiceObject()
{
    return keptByCpp(&authService());
}

ledger::AccountState &ProviderContainer::accountState(const QString &accountId)
{
    if (AccountStateProxy *proxy = m_members.value(accountId)) {
        return *proxy;
    }
    const auto account = accountsStore().byId(accountId);
    if (!account || !account->state()) {
        throw ledger::StateError(QStringLiteral("Account not found: ") + accountId);
    }
    auto *proxy = new AccountStateProxy(account->state().get());
    m_members.insert(accountId, proxy);
    return *proxy;
}

QObject *ProviderContainer::accountStateFor(const QString &accountId)
{
    try {
        return keptByCpp(&accountState(accountId));
    } catch (const ledger::StateError &) {
        return nullptr;
    }
}

QString ProviderContainer::accountStateError(const QString &accountId)
{
    try {
        accountState(accountId);
        return {};
    } catch (const ledger::StateError &e) {
        return e.message();
    }
}

void ProviderContainer::onStoreChanged()
{
    // Every member is rebuilt: the old proxy stops relaying now and goes
    // once whoever holds it is done with this turn of the event loop.
    const auto members = m_members;
    m_members.clear();
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        AccountStateProxy *old = it.value();
        old->dispose();
        old->deleteLater();
    }
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        emit accountStateReplaced(it.key());
    }
}

} // namespace app
