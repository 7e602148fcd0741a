// The accounts store's core: its units set up, the account list and its
// records, the states it adopts, and its diagnostics. Start-up, saving,
// entries, the cloud copy, export and import and the wipe have files of
// their own (accounts_store_*.cpp).
#include "ledger/store/accounts_store.h"

#include "ledger/records/account_transfer.h"
#include "ledger/reminders/account_reminders.h"
#include "ledger/store/accounts_store_internal.h"
#include "ledger/store/cloud_copy.h"
#include "ledger/store/save_queue.h"
#include "ledger/store/store_persistence.h"
#include "ledger/util/id_source.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <vector>

namespace ledger {

Q_LOGGING_CATEGORY(lcStore, "ledgerwick.store", QtInfoMsg)

namespace storeInternal {

bool isStoreClosed(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoreClosedError &) {
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<AccountsStore *> &storeRegistry()
{
    static std::vector<AccountsStore *> stores;
    return stores;
}

} // namespace storeInternal

using storeInternal::isStoreClosed;
using storeInternal::storeRegistry;

namespace {

std::atomic<int> liveStores{0};

} // namespace

// What the units may do to the store: the account list, taking states in and
// letting them go, saves, the change signal and the seams a derived store may
// fill in. Nothing else of the store is theirs.
class AccountsStore::UnitHost final : public CloudCopy::Host,
                                      public AccountTransfer::Host,
                                      public StorePersistence::Host
{
public:
    explicit UnitHost(AccountsStore &store)
        : m_store(store)
    {
    }

    QList<Account> &accountList() override { return m_store.m_accounts; }
    Tombstones &accountTombstones() override { return m_store.m_deletedAccounts; }
    const QList<Account> &accountList() const override { return m_store.m_accounts; }
    const Tombstones &accountTombstones() const override { return m_store.m_deletedAccounts; }
    QByteArray requireEncryptionKey() const override { return m_store._requireEncryptionKey(); }
    bool loadFailed() const override { return m_store.m_loadStatus == LoadStatus::Failed; }
    void adopt(const Account &account) override { m_store.adopt(account); }
    void release(const Account &account) override { m_store.dropState(account); }
    QCoro::Task<void> saveAccounts() override { return m_store._saveAccounts(); }
    void notifyChanged() override { emit m_store.changed(); }
    QCoro::Task<void> whenStarted() override { return m_store.whenStarted(); }
    bool cloudSyncAllowed() const override { return m_store.cloudSyncAllowed(); }
    void requestUpload() override { m_store._scheduleSyncToCloud(); }
    QCoro::Task<void> wireDailyReminders() override { return m_store._ensureDailyRemindersWired(); }
    void authStateChanged(std::optional<QString> uid) override
    {
        m_store.authStateChanged(std::move(uid));
    }

private:
    AccountsStore &m_store;
};

int AccountsStore::liveStoreCount()
{
    return liveStores.load();
}

AccountsStore::AccountsStore(AccountsStoreServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    ++liveStores;
    storeRegistry().push_back(this);
    Q_ASSERT(m_services.protectedStorage);
    Q_ASSERT(m_services.preferences);
    m_unitHost = std::make_unique<UnitHost>(*this);
    m_persistence = std::make_unique<StorePersistence>(*m_unitHost, unitContext(),
                                                       m_services.preferences, m_services.boxes);
    m_saveQueue = std::make_unique<SaveQueue>(
        [this] {
            SaveQueue::Job job;
            prepareSave(job.work, job.finish);
            return job;
        },
        [this](const QStringList &prefixes, std::exception_ptr error) {
            for (const QString &prefix : prefixes) {
                diagnose(prefix, error);
            }
            // Nobody awaits this save: the view hears of it from here.
            if (!m_closing && !m_saveFailure.isEmpty()) {
                emit saveFailed(m_saveFailure);
            }
        });
    m_saveQueue->closedError = [] { return std::make_exception_ptr(StoreClosedError()); };
    m_saveQueue->ended = [this](const std::exception_ptr &error) { saveEnded(error); };
    m_saveQueue->setDelay(m_services.saveDelayMs);
    // Nothing is saved before the start-up load has read the stored data: a
    // save of the still empty list would replace every stored account.
    m_saveQueue->hold();

    m_cloud =
        std::make_unique<CloudCopy>(*m_unitHost, unitContext(), m_services.cloud, uploadDelayMs);
    m_transfer = std::make_unique<AccountTransfer>(*m_unitHost, unitContext());
    m_reminders =
        std::make_unique<AccountReminders>(unitContext(), m_services.reminders, m_services.boxes);
    m_cloud->listenToAuth();

    // Started from the event loop, so that a derived store's seams are in
    // place and the constructor returns before anything is read.
    QTimer::singleShot(0, this, [this] {
        auto guarded = [](AccountsStore *store, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
            try {
                co_await store->startup();
            } catch (...) {
                if (*alive && !isStoreClosed(std::current_exception())) {
                    store->diagnose(QStringLiteral("Store start-up failed: "),
                                    std::current_exception());
                }
            }
        };
        guarded(this, m_alive);
    });
}

AccountsStore::~AccountsStore()
{
    --liveStores;
    std::erase(storeRegistry(), this);
    m_closing = true;
    // A running save ends and a pending one is written before anything goes.
    flushPendingSave();
    *m_alive = false;
    for (const Account &account : std::as_const(m_accounts)) {
        account.state()->setOnChanged({});
    }
    m_saveQueue.reset();
    const auto waiters = std::exchange(m_startWaiters, {});
    if (!waiters.empty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [waiters] {
            for (const auto &w : waiters) {
                w->complete(std::make_exception_ptr(StoreClosedError()));
            }
        });
    }
}

// ---- lookups and account edits ----

std::optional<Account> AccountsStore::byId(const QString &id) const
{
    for (const Account &account : m_accounts) {
        if (account.id() == id) {
            return account;
        }
    }
    return std::nullopt;
}

DateTime AccountsStore::now() const
{
    return m_services.clock ? m_services.clock() : DateTime::now();
}

void AccountsStore::adopt(const Account &account)
{
    AccountState *state = account.state().get();
    state->setOnChanged([this, alive = m_alive] {
        if (*alive) {
            requestSave(QStringLiteral("Failed to save accounts: "));
        }
    });
    // Every change of the entries (also a reload or merge, which only
    // notifies) marks the account's "tx_" value for rewriting.
    disconnect(state, &AccountState::changed, this, nullptr);
    connect(state, &AccountState::changed, this,
            [this, id = account.id()] { m_persistence->markEntriesDirty(id); });
    m_persistence->markEntriesDirty(account.id());
}

void AccountsStore::dropState(const Account &account)
{
    // A view may still hold the state; its edits no longer belong to the store.
    account.state()->setOnChanged({});
    disconnect(account.state().get(), &AccountState::changed, this, nullptr);
}

QCoro::Task<Account> AccountsStore::createAccount(QString name, QString currency)
{
    AccountSecurity security;
    security.updatedAt = now();
    Account account(nextId(), std::move(name), std::move(currency),
                    std::make_shared<AccountState>(), true, security);
    adopt(account);
    m_accounts.append(account);
    emit changed();

    auto wire = [](AccountsStore *store, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        try {
            co_await store->_ensureDailyRemindersWired();
        } catch (...) {
            if (*alive && !isStoreClosed(std::current_exception())) {
                store->diagnose(QStringLiteral("Failed to wire daily reminders after create: "),
                                std::current_exception());
            }
        }
    };
    wire(this, m_alive);
    requestSave(QStringLiteral("Failed to save account: "));
    co_return account;
}

QCoro::Task<void> AccountsStore::updateAccount(QString id, AccountChanges changes)
{
    const auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                                 [&](const Account &a) { return a.id() == id; });
    if (it == m_accounts.end()) {
        co_return;
    }
    const Account &old = *it;
    AccountSecurity security = old.security();
    if (changes.clearPassword) {
        security.passwordHash.reset();
        security.passwordSalt.reset();
    } else {
        if (changes.passwordHash) {
            security.passwordHash = changes.passwordHash;
        }
        if (changes.passwordSalt) {
            security.passwordSalt = changes.passwordSalt;
        }
    }
    if (changes.clearPin) {
        security.pinHash.reset();
        security.pinSalt.reset();
    } else {
        if (changes.pinHash) {
            security.pinHash = changes.pinHash;
        }
        if (changes.pinSalt) {
            security.pinSalt = changes.pinSalt;
        }
    }
    if (changes.enableBiometric) {
        security.enableBiometric = *changes.enableBiometric;
    }
    security.updatedAt = now();
    *it = Account(old.id(), changes.name.value_or(old.name()),
                  changes.currency.value_or(old.currency()), old.state(),
                  changes.enableBackgroundProcessing.value_or(old.enableBackgroundProcessing()),
                  security);
    emit changed();
    requestSave(QStringLiteral("Failed to save after update: "));
    co_return;
}

QCoro::Task<void> AccountsStore::deleteAccount(QString id)
{
    QList<Account> removed;
    for (qsizetype i = m_accounts.size() - 1; i >= 0; --i) {
        if (m_accounts.at(i).id() == id) {
            dropState(m_accounts.at(i));
            removed.append(m_accounts.takeAt(i));
        }
    }
    m_deletedAccounts.set(id, now().toIsoString());
    // The account's daily-reminder switch goes with it, and the daily
    // reminders follow the accounts that are left.
    try {
        m_reminders->forgetDailySwitch(id);
    } catch (...) {
        diagnose(QStringLiteral("Failed to remove the daily reminder switch: "),
                 std::current_exception());
    }
    emit changed();
    requestSave(QStringLiteral("Failed to save after delete: "));
    _ensureDailyRemindersWired();
    // The reminders of its recurring entries go with it: they live in the
    // scheduler, not in the account, and would announce entries that no
    // longer exist, also after a restart.
    QCoro::Task<void> cancelling = m_reminders->cancelEntries(std::move(removed));
    co_await std::move(cancelling);
}

// ---- disposal ----

void AccountsStore::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    cancelPendingUpload();
    m_cloud->stopListening();
    flushPendingSave();
    disconnect(this, &AccountsStore::changed, nullptr, nullptr);
}

// ---- diagnostics ----

void AccountsStore::diagnose(const QString &prefix, const std::exception_ptr &error) const
{
    diagnose(prefix + errorText(error));
}

void AccountsStore::diagnose(const QString &line) const
{
    if (m_services.diagnostics) {
        m_services.diagnostics(line);
    }
}

StoreUnitContext AccountsStore::unitContext() const
{
    return StoreUnitContext{m_services.clock, m_services.diagnostics, m_alive};
}

} // namespace ledger
