#include "ledger/store/accounts_store.h"

#include "burrow/file_error.h"
#include "ledger/reminders/account_reminders.h"
#include "ledger/records/account_transfer.h"
#include "ledger/store/cloud_copy.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/recurring_pass.h"
#include "ledger/store/save_queue.h"
#include "ledger/store/store_persistence.h"
#include "ledger/storage/stored_copies.h"
#include "plugins/protected_storage.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/id_source.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <vector>

namespace ledger {

Q_LOGGING_CATEGORY(lcStore, "ledgerwick.store", QtInfoMsg)

namespace {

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

std::atomic<int> liveStores{0};
// The stores themselves, for the end of a process (all on one thread).
std::vector<AccountsStore *> &storeRegistry()
{
    static std::vector<AccountsStore *> stores;
    return stores;
}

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

// ---- start-up ----

namespace {

bool isSealedUnderAnotherKey(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SealedCopyUnreadableError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<void> AccountsStore::startup()
{
    auto alive = m_alive;
    if (m_services.storesOpened) {
        std::exception_ptr notOpened;
        try {
            co_await m_services.storesOpened();
        } catch (...) {
            notOpened = std::current_exception();
        }
        if (!*alive) {
            co_return;
        }
        if (notOpened) {
            // Saves stay held: a save now would write over data never read.
            diagnose(QStringLiteral("Failed to open the stored data: "), notOpened);
            m_loadFailure = errorText(notOpened);
            m_loadStatus = LoadStatus::Failed;
            finishStartup();
            co_return;
        }
    }
    try {
        co_await _initializeEncryptionKey();
    } catch (...) {
        const auto error = std::current_exception();
        if (!*alive || isStoreClosed(error)) {
            co_return;
        }
        diagnose(QStringLiteral("Failed to initialize encryption key: "), error);
        // Nothing is read, and saves fail at _requireEncryptionKey with the
        // reason: what is stored stays as it is until the key is back.
        try {
            std::rethrow_exception(error);
        } catch (const DeviceKeyError &e) {
            m_keyFailure = e.message();
        } catch (...) {
            m_keyFailure =
                QStringLiteral("the device key is unreadable (%1)").arg(errorText(error));
        }
        m_loadFailure = m_keyFailure;
        m_loadStatus = LoadStatus::KeyUnavailable;
        openSaveGate();
        finishStartup();
        co_return;
    }
    if (!*alive) {
        co_return;
    }

    bool loaded = false;
    try {
        co_await _loadAccounts();
        loaded = true;
    } catch (...) {
        const auto error = std::current_exception();
        if (!*alive || isStoreClosed(error)) {
            co_return;
        }
        diagnose(QStringLiteral("Failed to load accounts: "), error);
        if (m_loadStatus == LoadStatus::Pending && isSealedUnderAnotherKey(error)) {
            // As without a key: nothing is saved over the sealed list, which
            // loads again once the key it was sealed under is back.
            m_encryptionKey.reset();
            m_keyFailure = QStringLiteral("the stored accounts cannot be opened with this "
                                          "device key (it may be another device's key)");
            m_loadFailure = m_keyFailure;
            m_loadStatus = LoadStatus::KeyUnavailable;
        } else if (m_loadStatus == LoadStatus::Pending) {
            m_loadFailure = errorText(error);
            // The stored data stays unread: it is copied to the backup keys
            // before the first save, and the cloud stays off.
            m_loadStatus = LoadStatus::Failed;
        }
    }
    openSaveGate();
    if (!*alive) {
        co_return;
    }
    if (loaded) {
        try {
            co_await _runStartupAutoSync();
        } catch (...) {
            if (!*alive) {
                co_return;
            }
            diagnose(QStringLiteral("Startup auto-sync failed: "), std::current_exception());
        }
        if (!*alive) {
            co_return;
        }
    }
    finishStartup();
}

void AccountsStore::openSaveGate()
{
    if (!m_gateOpen) {
        m_gateOpen = true;
        m_saveQueue->release();
    }
}

void AccountsStore::finishStartup()
{
    m_startupDone = true;
    const auto waiters = std::exchange(m_startWaiters, {});
    QPointer<AccountsStore> self(this);
    emit started();
    for (const auto &w : waiters) {
        w->complete();
    }
    if (self && m_hasPendingAuthEvent && cloudSyncAllowed()) {
        m_hasPendingAuthEvent = false;
        authStateChanged(std::exchange(m_pendingAuthUid, std::nullopt));
    }
}

QCoro::Task<void> AccountsStore::whenStarted()
{
    if (m_startupDone) {
        co_return;
    }
    auto waiter = std::make_shared<Waiter>();
    m_startWaiters.push_back(waiter);
    Waiter::Awaitable started{waiter};
    co_await started;
}

QCoro::Task<void> AccountsStore::waitForSaves()
{
    auto idle = m_saveQueue->idle();
    co_await idle;
}

int AccountsStore::saveCount() const
{
    return m_saveQueue->runCount();
}

std::optional<QString> AccountsStore::accountsBackupKeyWritten() const
{
    return m_persistence->accountsBackupKeyWritten();
}

void AccountsStore::authStateChanged(std::optional<QString> uid)
{
    m_cloud->noteAuthEvent(uid);
    if (!m_startupDone || !cloudSyncAllowed()) {
        // A merge on a list that is not loaded would save it over the stored
        // one; the latest event is handled once the load has succeeded.
        m_hasPendingAuthEvent = true;
        m_pendingAuthUid = std::move(uid);
        return;
    }
    auto run = [](AccountsStore *store, std::shared_ptr<bool> alive,
                  std::optional<QString> uid) -> QCoro::Task<void> {
        try {
            co_await store->_handleAuthStateChanged(std::move(uid));
        } catch (...) {
            if (*alive && !isStoreClosed(std::current_exception())) {
                store->diagnose(QStringLiteral("Auth state sync failed: "),
                                std::current_exception());
            }
        }
    };
    run(this, m_alive, std::move(uid));
}

QCoro::Task<void> AccountsStore::_initializeEncryptionKey()
{
    auto alive = m_alive;
    auto storage = m_services.protectedStorage;
    const auto unreadable = [](const std::exception_ptr &error) {
        return DeviceKeyError(
            QStringLiteral("the device key is unreadable (%1)").arg(errorText(error)));
    };
    std::optional<QString> text;
    std::exception_ptr readError;
    try {
        auto reading = storage->read(encryptionKeyName);
        text = co_await std::move(reading);
    } catch (...) {
        readError = std::current_exception();
    }
    if (!*alive) {
        throw StoreClosedError();
    }
    if (readError) {
        throw unreadable(readError);
    }
    if (!text) {
        // A new key would open none of what is stored, and the next save
        // would seal new data over it: only a device without sealed data
        // gets one.
        if (sealedDataStored()) {
            throw DeviceKeyError(QStringLiteral("the device key is missing"));
        }
        QByteArray bytes = CryptoUtils::randomBytes(32);
        const QString encoded = QString::fromLatin1(bytes.toBase64());
        CryptoUtils::wipe(bytes);
        std::exception_ptr writeError;
        try {
            auto writing = storage->write(encryptionKeyName, encoded);
            co_await std::move(writing);
        } catch (...) {
            writeError = std::current_exception();
        }
        if (!*alive) {
            throw StoreClosedError();
        }
        if (writeError) {
            throw DeviceKeyError(
                QStringLiteral("the device key cannot be stored (%1)").arg(errorText(writeError)));
        }
        text = encoded;
    }
    QByteArray key;
    try {
        key = CryptoUtils::fromBase64(*text, "device key");
        if (key.size() != 32) {
            throw ArgumentError(QStringLiteral("The device key is not 32 bytes long"));
        }
    } catch (...) {
        throw unreadable(std::current_exception());
    }
    m_encryptionKey = key;
    m_keyFailure.clear();
}

bool AccountsStore::sealedDataStored() const
{
    // A device envelope is a JSON object; a plain list (stored before
    // sealing existed) or text that is neither opens with no key at all, and
    // a failed load keeps it aside.
    const auto sealed = [](const QString &text) {
        for (const QChar c : text) {
            if (!c.isSpace()) {
                return c == u'{';
            }
        }
        return false;
    };
    try {
        LedgerBoxes *boxes = m_services.boxes.get();
        if (boxes != nullptr && boxes->isBoxOpen(LedgerBoxes::appBox)) {
            const BoxRead held = boxes->get(LedgerBoxes::appBox, accountsKey);
            if (held.kind == BoxRead::Kind::Text && sealed(held.text)) {
                return true;
            }
        }
        const std::optional<QString> text = m_services.preferences->getString(accountsKey);
        return text && sealed(*text);
    } catch (...) {
        // What cannot be looked at is not given up for a new key.
        return true;
    }
}

QByteArray AccountsStore::_requireEncryptionKey() const
{
    if (!m_encryptionKey) {
        if (!m_keyFailure.isEmpty()) {
            throw DeviceKeyError(m_keyFailure);
        }
        throw StateError(QStringLiteral("Encryption key not initialized"));
    }
    return *m_encryptionKey;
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

void AccountsStore::requestSave(const QString &failurePrefix)
{
    if (!m_saveQueue->hasPending()) {
        qCDebug(lcStore, "save requested");
    }
    m_saveQueue->request(failurePrefix);
}

QCoro::Task<void> AccountsStore::_saveAccounts()
{
    if (!m_saveQueue->hasPending()) {
        qCDebug(lcStore, "save requested");
    }
    auto saved = m_saveQueue->requestAndWait();
    co_await saved;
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

QCoro::Task<QString> AccountsStore::addTransaction(QString accountId, EntryValues values)
{
    const auto account = byId(accountId);
    if (!account) {
        co_return QString();
    }
    // The account copy keeps the state alive across the awaits below.
    const QString entryId =
        account->state()->addTransaction(values.category, values.amount, values.title, values.note,
                                         values.date, values.recurring, values.recurrenceDays);
    if (!values.recurring) {
        co_return entryId;
    }
    // The template is the entry just added, found by its id: another entry
    // with the same title, amount and date must not take its reminder.
    // Built before the co_await: g++ 12 can destroy temporaries of a
    // co_await expression twice.
    const std::function<bool(const TransactionEntry &)> isTemplate =
        [entryId](const TransactionEntry &e) { return e.id() == entryId; };
    auto followUp =
        recurringFollowUp(accountId, account->state(), isTemplate,
                          QStringLiteral("Failed to apply recurring after add: "),
                          QStringLiteral("Failed to schedule notification after add: "));
    co_await followUp;
    co_return entryId;
}

QCoro::Task<void> AccountsStore::updateTransaction(QString accountId, QString entryId,
                                                   EntryValues values)
{
    const auto account = byId(accountId);
    if (!account) {
        co_return;
    }
    account->state()->updateTransaction(entryId, values.category, values.amount, values.title,
                                        values.note, values.date, values.recurring,
                                        values.recurrenceDays);
    if (!values.recurring) {
        // An entry that no longer recurs must not keep announcing its next
        // occurrence: handing it to the scheduler only cancels its reminder.
        auto alive = m_alive;
        try {
            const QList<TransactionEntry> entries = account->state()->transactions();
            const auto entry =
                std::find_if(entries.begin(), entries.end(),
                             [&](const TransactionEntry &e) { return e.id() == entryId; });
            if (entry != entries.end()) {
                auto cancelReminder = _scheduleNotificationForTemplate(accountId, *entry);
                co_await cancelReminder;
            }
        } catch (...) {
            if (*alive && !isStoreClosed(std::current_exception())) {
                diagnose(QStringLiteral("Failed to schedule notification after update: "),
                         std::current_exception());
            }
        }
        co_return;
    }
    const std::function<bool(const TransactionEntry &)> isTemplate =
        [entryId](const TransactionEntry &e) { return e.id() == entryId; };
    auto followUp =
        recurringFollowUp(accountId, account->state(), isTemplate,
                          QStringLiteral("Failed to apply recurring after update: "),
                          QStringLiteral("Failed to schedule notification after update: "));
    co_await followUp;
}

QCoro::Task<void>
AccountsStore::recurringFollowUp(QString accountId, std::shared_ptr<AccountState> state,
                                 std::function<bool(const TransactionEntry &)> isTemplate,
                                 QString applyFailurePrefix, QString scheduleFailurePrefix)
{
    auto alive = m_alive;
    try {
        co_await _applyDueRecurring();
    } catch (...) {
        if (*alive && !isStoreClosed(std::current_exception())) {
            diagnose(applyFailurePrefix, std::current_exception());
        }
        co_return;
    }
    if (!*alive) {
        co_return;
    }
    try {
        // An account deleted during the wait took its reminders with it; its
        // template must not schedule a new one.
        if (!byId(accountId)) {
            co_return;
        }
        // The state is held here, so it outlives a delete during the wait.
        const QList<TransactionEntry> entries = state->transactions();
        const auto entry = std::find_if(entries.begin(), entries.end(), isTemplate);
        if (entry == entries.end()) {
            throw StateError(QStringLiteral("No element"));
        }
        co_await _scheduleNotificationForTemplate(accountId, *entry);
    } catch (...) {
        if (*alive && !isStoreClosed(std::current_exception())) {
            diagnose(scheduleFailurePrefix, std::current_exception());
        }
    }
}

// ---- wipe and disposal ----

QCoro::Task<void> AccountsStore::wipeEverythingLocal()
{
    auto alive = m_alive;
    // A pending upload or save would bring back what is deleted below, and
    // no upload may start until the wipe has ended.
    cancelPendingUpload();
    // Nor after it for the same user: a save held during the wipe must not
    // upload before the sign-out lands.
    m_cloud->beginWipe();
    struct WipeEnd
    {
        CloudCopy *cloud;
        std::shared_ptr<bool> alive;
        ~WipeEnd()
        {
            if (*alive) {
                cloud->endWipe();
            }
        }
    } wipeEnd{m_cloud.get(), alive};
    try {
        auto idle = m_saveQueue->idle();
        co_await idle;
    } catch (const StoreClosedError &) {
        co_return;
    }
    if (!*alive) {
        co_return;
    }
    m_saveQueue->hold();

    try {
        co_await deleteAllCloudData();
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        diagnose(QStringLiteral("Failed to delete cloud data during wipe: "),
                 std::current_exception());
    }
    if (!*alive) {
        co_return;
    }

    const QList<Account> wiped = m_accounts;
    for (const Account &account : std::as_const(m_accounts)) {
        dropState(account);
    }
    m_accounts.clear();
    emit changed();
    if (!*alive) {
        co_return;
    }
    co_await m_reminders->cancelAll(wiped);
    if (!*alive) {
        co_return;
    }

    try {
        // The first-launch markers survive: without them the next start's
        // clean-up would erase the accounts made after this wipe.
        LedgerPreferences &prefs = *m_services.preferences;
        const auto firstLaunch = prefs.value(firstLaunchKey);
        const auto version = prefs.value(versionInstalledKey);
        prefs.clear();
        if (firstLaunch) {
            prefs.setValue(firstLaunchKey, *firstLaunch);
        }
        if (version) {
            prefs.setValue(versionInstalledKey, *version);
        }
    } catch (...) {
        diagnose(QStringLiteral("Failed to clear the preference store: "),
                 std::current_exception());
    }

    try {
        if (auto boxes = m_services.boxes) {
            if (boxes->isBoxOpen(LedgerBoxes::transactionsBox)) {
                boxes->closeBox(LedgerBoxes::transactionsBox);
            }
            if (boxes->isBoxOpen(LedgerBoxes::appBox)) {
                boxes->closeBox(LedgerBoxes::appBox);
            }
            m_persistence->forgetEntriesWritten();
            boxes->deleteBoxFromDisk(LedgerBoxes::transactionsBox);
            boxes->deleteBoxFromDisk(LedgerBoxes::appBox);
        }
    } catch (...) {
        diagnose(QStringLiteral("Failed to clear Burrow boxes: "), std::current_exception());
    }

    try {
        auto storage = m_services.protectedStorage;
        co_await storage->removeAll();
        if (!*alive) {
            co_return;
        }
        // The stored key is gone: nothing may be sealed under it any more.
        m_encryptionKey.reset();
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        diagnose(QStringLiteral("Failed to clear secure storage: "), std::current_exception());
    }

    try {
        co_await _initializeEncryptionKey();
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        diagnose(QStringLiteral("Failed to re-initialize encryption key: "),
                 std::current_exception());
    }
    if (!*alive) {
        co_return;
    }
    // Nothing unread is left to keep.
    m_persistence->markNothingUnread();
    m_saveFailure.clear();
    if (m_loadStatus == LoadStatus::KeyUnavailable && m_encryptionKey) {
        // Started over with a new key: the empty list is the whole ledger now.
        m_loadStatus = LoadStatus::Loaded;
        m_loadFailure.clear();
        emit changed();
        if (!*alive) {
            co_return;
        }
    }
    m_saveQueue->release();
}

void AccountsStore::flushPendingSave()
{
    // Every change has started a save; the one on the worker ends and one
    // still waiting for its turn runs now (blocking), so closing right after
    // an edit loses nothing and nothing is written after this. Changes whose
    // save failed get one more try.
    if (!m_saveQueue) {
        return;
    }
    const int runsBefore = m_saveQueue->runCount();
    m_saveQueue->drain(m_closing);
    if (!m_saveFailure.isEmpty() && m_saveQueue->runCount() == runsBefore &&
        !m_saveQueue->isHeld()) {
        m_saveQueue->request(QStringLiteral("Failed to save accounts: "));
        m_saveQueue->drain(m_closing);
    }
}

QString AccountsStore::flushForExit()
{
    waitForLoadBeforeExit();
    flushPendingSave();
    return m_saveFailure;
}

void AccountsStore::waitForLoadBeforeExit()
{
    // Saves are held until the stored data has been read (a save before
    // that would write over it); a change made meanwhile would be lost at
    // an exit that did not let the load end. A load that fails keeps the
    // hold, so nothing is written over what could not be read.
    if (m_startupDone || !m_saveQueue || !m_saveQueue->isHeld() || !m_saveQueue->hasPending()) {
        return;
    }
    constexpr int longestWaitMs = 10000;
    QEventLoop loop;
    connect(this, &AccountsStore::started, &loop, &QEventLoop::quit);
    QTimer::singleShot(longestWaitMs, &loop, &QEventLoop::quit);
    if (!m_startupDone) {
        loop.exec();
    }
}

QString AccountsStore::flushLiveStoresForExit()
{
    QString first;
    const std::vector<AccountsStore *> stores = storeRegistry();
    for (AccountsStore *store : stores) {
        const QString failure = store->flushForExit();
        if (first.isEmpty()) {
            first = failure;
        }
    }
    return first;
}

void AccountsStore::saveEnded(const std::exception_ptr &error)
{
    if (!error) {
        m_saveFailure.clear();
    } else if (!isStoreClosed(error)) {
        m_saveFailure = saveFailureReason(error);
    }
}

QString AccountsStore::saveFailureReason(const std::exception_ptr &error)
{
    const QString text = errorText(error);
    if (text.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("ENOSPC")) ||
        text.contains(QLatin1String("disk is full"), Qt::CaseInsensitive)) {
        return QStringLiteral("the disk is full");
    }
    try {
        std::rethrow_exception(error);
    } catch (const burrow::FileError &e) {
        if (e.isDiskFull()) {
            return QStringLiteral("the disk is full");
        }
    } catch (...) {
    }
    return text;
}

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

// ---- the units ----

QCoro::Task<void> AccountsStore::_applyDueRecurring()
{
    const QDate today = RecurringPass::localDate(now());
    // A snapshot of the list: nothing here waits, but the generated entries
    // start saves that read the live list later.
    const QList<Account> snapshot = m_accounts;
    if (RecurringPass::applyDue(snapshot, today) > 0) {
        co_await _saveAccounts();
    }
}

QString AccountsStore::exportAccounts() const
{
    return m_transfer->exportAccounts();
}

QString AccountsStore::exportAccount(const QString &accountId) const
{
    return m_transfer->exportAccount(accountId);
}

QCoro::Task<QString> AccountsStore::exportAccountsEncrypted(QString passphrase)
{
    return m_transfer->exportAccountsEncrypted(std::move(passphrase));
}

QCoro::Task<QString> AccountsStore::exportAccountEncrypted(QString passphrase, QString accountId)
{
    return m_transfer->exportAccountEncrypted(std::move(passphrase), std::move(accountId));
}

QCoro::Task<void> AccountsStore::importOpenedExport(QString plaintext)
{
    return m_transfer->importOpenedExport(std::move(plaintext));
}

void AccountsStore::setExportSealer(
    std::function<QString(const QByteArray &, const QString &)> sealer)
{
    m_transfer->setSealer(std::move(sealer));
}

QCoro::Task<void> AccountsStore::importAccounts(QString jsonText)
{
    return m_transfer->importAccounts(std::move(jsonText));
}

QCoro::Task<void> AccountsStore::importAccountsEncrypted(QString envelopeText, QString passphrase)
{
    return m_transfer->importAccountsEncrypted(std::move(envelopeText), std::move(passphrase));
}

QCoro::Task<void> AccountsStore::importSingleAccountJson(Json account, QString mode)
{
    return m_transfer->importSingleAccountJson(std::move(account), std::move(mode));
}

bool AccountsStore::isSignedIn() const
{
    return m_cloud->isSignedIn();
}

bool AccountsStore::uploadPending() const
{
    return m_cloud->uploadPending();
}

bool AccountsStore::isMerging() const
{
    return m_cloud->isMerging();
}

int AccountsStore::cloudCallsRunning() const
{
    return m_cloud->callsRunning();
}

std::optional<QString> AccountsStore::lastCloudSyncFailure() const
{
    return m_cloud->lastSyncFailure();
}

void AccountsStore::_scheduleSyncToCloud()
{
    m_cloud->scheduleUpload();
}

void AccountsStore::cancelPendingUpload()
{
    m_cloud->cancelPendingUpload();
}

QCoro::Task<void> AccountsStore::syncToCloud()
{
    return m_cloud->syncToCloud();
}

QCoro::Task<void> AccountsStore::syncFromCloud()
{
    return m_cloud->syncFromCloud();
}

QCoro::Task<void> AccountsStore::mergeFromCloud(Json cloudAccounts, Tombstones cloudTombstones)
{
    return m_cloud->mergeFromCloud(std::move(cloudAccounts), std::move(cloudTombstones));
}

QCoro::Task<void> AccountsStore::_runStartupAutoSync()
{
    return m_cloud->runStartupAutoSync();
}

QCoro::Task<void> AccountsStore::_handleAuthStateChanged(std::optional<QString> uid)
{
    return m_cloud->handleAuthStateChanged(std::move(uid));
}

QCoro::Task<void> AccountsStore::deleteAllCloudData()
{
    return m_cloud->deleteAllCloudData();
}

int AccountsStore::_notificationIdFor(const QString &accountId, const QString &entryId)
{
    return AccountReminders::notificationIdFor(accountId, entryId);
}

QCoro::Task<void> AccountsStore::_scheduleNotificationForTemplate(QString accountId,
                                                                  TransactionEntry entry)
{
    return m_reminders->scheduleForTemplate(std::move(accountId), std::move(entry));
}

QCoro::Task<void> AccountsStore::_scheduleAllRecurringNotifications()
{
    return m_reminders->scheduleAll(m_accounts);
}

QCoro::Task<void> AccountsStore::_ensureDailyRemindersWired()
{
    return m_reminders->ensureDailyWired(m_accounts);
}

} // namespace ledger
