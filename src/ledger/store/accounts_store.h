#pragma once

#include "ledger/records/account.h"
#include "ledger/records/account_state.h"
#include "ledger/records/store_unit_context.h"
#include "ledger/records/transaction_category.h"
#include "ledger/records/transaction_entry.h"
#include "ledger/util/date_time.h"
#include "ledger/util/errors.h"
#include "ledger/util/json.h"
#include "ledger/util/stored_keys.h"
#include "ledger/util/tombstones.h"
#include "plugins/firebase_core.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QThread;

namespace plugins {
class ProtectedStorage;
}

namespace ledger {

class LedgerBoxes;
class LedgerPreferences;
class SaveQueue;
class Waiter;
// The cloud copy's clients (cloud_clients.h) and the reminders.
struct CloudClients;
class ReminderScheduler;
// The store's units: each owns one job and reaches the store only through
// what it is given.
class CloudCopy;
class AccountTransfer;
class AccountReminders;
class StorePersistence;

// No device key can be read while sealed data needs one (or the key store
// itself fails): "the device key is missing", or why it cannot be read.
class DeviceKeyError : public StateError
{
public:
    using StateError::StateError;
};

// Everything the store works with, injected.
struct AccountsStoreServices
{
    // Required: holds the device key.
    std::shared_ptr<plugins::ProtectedStorage> protectedStorage;
    // Required.
    std::shared_ptr<LedgerPreferences> preferences;
    // The boxes "appBox" and "transactions"; none: the store keeps its data in
    // the preference store only.
    std::shared_ptr<LedgerBoxes> boxes;
    // Local now; the process clock when empty.
    std::function<DateTime()> clock;
    // Receives every diagnostic line of background work; dropped when empty.
    std::function<void(const QString &line)> diagnostics;
    // Milliseconds between a save request and its save (0: next loop turn).
    int saveDelayMs = 0;
    // Optional: the document-store and auth clients of a signed-in user.
    std::shared_ptr<CloudClients> cloud;
    // Optional: the local-notification scheduler.
    std::shared_ptr<ReminderScheduler> reminders;
    // Optional: completes once the stores above may be read (the app opens
    // its files on a worker while the first screen is built); nothing is
    // read before. Throwing: they cannot be opened, and nothing is read or
    // saved at all (loadStatus() Failed, loadFailure() why).
    std::function<QCoro::Task<void>()> storesOpened;
};

// The one owner of all accounts. Saves every change, sealed under the device
// key, to the preference store and the boxes; loads them at start.
//
// Views change ledger data in two ways:
// - Through the store: the account list and each account's record (create,
//   delete, rename and the other fields of updateAccount), entries made or
//   edited in the entry editor (addTransaction, updateTransaction: they keep
//   due occurrences and the reminders of recurring entries in step), export
//   and import, the cloud copy, the wipe, and the saving itself.
// - Through the state of the account a page shows (Account::state()): the
//   per-account edits of its pages, that is a savings withdrawal added or
//   edited, an entry deleted, and the account's own appearance settings
//   (dark mode, seed colour). They change that one account only and need
//   nothing of the store but a save: the store adopts every state it holds,
//   and each change of one saves the store (and marks the account's entries
//   for rewriting). A state the store has let go (its account deleted or
//   wiped) saves nothing any more.
//
// Hands the rest to its units: the writing and reading of the stored data
// (StorePersistence), the cloud copy (CloudCopy), export and import
// (AccountTransfer), due recurring entries (RecurringPass) and the reminders
// (AccountReminders).
class AccountsStore : public QObject
{
    Q_OBJECT

public:
    // Where the start-up load stands.
    enum class LoadStatus
    {
        Pending,        // key set-up or load still running
        Loaded,         // the stored data was read (or there was none)
        Failed,         // the stored data could not be read; kept in backup keys
        KeyUnavailable, // no device key can be read (loadFailure() says why);
                        // nothing is read or saved until it is back
    };
    Q_ENUM(LoadStatus)

    // Values of a new or edited entry.
    struct EntryValues
    {
        TransactionCategory category = TransactionCategory::Spend;
        double amount = 0;
        QString title;
        QString note;
        DateTime date;
        bool recurring = false;
        qint64 recurrenceDays = TransactionEntry::defaultRecurrenceDays;
    };

    // Fields of updateAccount; a field left empty keeps its value. The clear
    // flags win over given values.
    // Every member has an initializer, so `{.name = ...}` naming only some of
    // them builds without a missing-initializer warning.
    struct AccountChanges
    {
        std::optional<QString> name{};
        std::optional<QString> currency{};
        std::optional<QString> passwordHash{};
        std::optional<QString> passwordSalt{};
        std::optional<QString> pinHash{};
        std::optional<QString> pinSalt{};
        std::optional<bool> enableBiometric{};
        std::optional<bool> enableBackgroundProcessing{};
        bool clearPassword = false;
        bool clearPin = false;
    };

    // Stored keys.
    static inline const QString &accountsKey = storedKeys::accounts;
    static inline const QString &deletedAccountsKey = storedKeys::deletedAccounts;
    static inline const QString &cloudBackupKey = storedKeys::cloudBackup;
    static inline const QString &transactionsKeyPrefix = storedKeys::transactionsPrefix;
    static inline const QString &encryptionKeyName = storedKeys::encryptionKey;
    // Copies of stored texts that a failed load could not read, made before
    // the first save after it; never written over (a later copy takes the
    // next free name: "_2", "_3", ...).
    static inline const QString &accountsBackupKey = storedKeys::accountsUnreadBackup;
    static inline const QString &deletedAccountsBackupKey = storedKeys::deletedAccountsUnreadBackup;
    // First-launch markers that a wipe keeps.
    static inline const QString &firstLaunchKey = storedKeys::firstLaunch;
    static inline const QString &versionInstalledKey = storedKeys::versionInstalled;

    // Starts the start-up work on the next turn of the event loop and returns
    // at once, before anything is loaded.
    explicit AccountsStore(AccountsStoreServices services, QObject *parent = nullptr);
    ~AccountsStore() override;
    // Stores alive in this process (the headless worker never runs beside one).
    [[nodiscard]] static int liveStoreCount();

    // A copy of the accounts, in list order.
    [[nodiscard]] QList<Account> accounts() const { return m_accounts; }
    [[nodiscard]] std::optional<Account> byId(const QString &id) const;
    [[nodiscard]] const Tombstones &deletedAccounts() const { return m_deletedAccounts; }

    QCoro::Task<Account> createAccount(QString name, QString currency);
    QCoro::Task<void> updateAccount(QString id, AccountChanges changes);
    // Completes when the account is gone and the reminders of its recurring
    // entries are cancelled.
    QCoro::Task<void> deleteAccount(QString id);
    // The new entry's id; empty when no account has that id.
    QCoro::Task<QString> addTransaction(QString accountId, EntryValues values);
    QCoro::Task<void> updateTransaction(QString accountId, QString entryId, EntryValues values);
    QCoro::Task<void> wipeEverythingLocal();
    // Cancels the pending upload and drops the listeners; the store stays
    // usable for reading.
    void dispose();

    // Export files (the plain JSON) and their sealed forms.
    [[nodiscard]] QString exportAccounts() const;
    // Error "Account not found: <id>" for an unknown id.
    [[nodiscard]] QString exportAccount(const QString &accountId) const;
    QCoro::Task<QString> exportAccountsEncrypted(QString passphrase);
    QCoro::Task<QString> exportAccountEncrypted(QString passphrase, QString accountId);
    // Replaces how the two exports above seal their text (on a worker thread);
    // an empty function restores the export envelope.
    void setExportSealer(std::function<QString(const QByteArray &, const QString &)> sealer);
    // Replaces every account; Error "Failed to import accounts: ..." on any
    // failure, with the store unchanged when the file does not read.
    QCoro::Task<void> importAccounts(QString jsonText);
    QCoro::Task<void> importAccountsEncrypted(QString envelopeText, QString passphrase);
    // The same for an export the caller has already opened: its plaintext.
    QCoro::Task<void> importOpenedExport(QString plaintext);
    // mode: "add_new", "replace" or "merge".
    QCoro::Task<void> importSingleAccountJson(Json account, QString mode);

    [[nodiscard]] LoadStatus loadStatus() const { return m_loadStatus; }
    // True once the start-up load has read the stored data (or failed to).
    [[nodiscard]] bool startupFinished() const { return m_loadStatus != LoadStatus::Pending; }
    // Merges with the cloud copy and uploads run only after a successful load.
    [[nodiscard]] bool cloudSyncAllowed() const { return m_loadStatus == LoadStatus::Loaded; }
    // Why the start-up load failed (LoadStatus::Failed: its diagnostic line;
    // LoadStatus::KeyUnavailable: "the device key is missing" or why it
    // cannot be read); empty otherwise.
    [[nodiscard]] QString loadFailure() const { return m_loadFailure; }
    // Why the last save failed, in words a view shows ("the disk is full");
    // empty once a save has written the list again. The changes stay in
    // memory; the next change and the closing of the store try again.
    [[nodiscard]] QString saveFailure() const { return m_saveFailure; }
    // For the end of the process: ends a running save and writes a pending
    // one at once (blocking), trying a failed one again. A change made while
    // the stored data is still being read waits for that load to end first
    // (up to a few seconds). Why the changes could not be written, or empty
    // when they are on the disk.
    QString flushForExit();
    // flushForExit() of every store alive in this process (a tool ending on
    // a signal); the first failure, or empty. On the stores' thread.
    static QString flushLiveStoresForExit();
    // The text a view shows for the error that failed a save.
    [[nodiscard]] static QString saveFailureReason(const std::exception_ptr &error);
    // The key the unread "accounts" text was copied to by the first save
    // after a failed load (accountsBackupKey or a numbered one); none before.
    [[nodiscard]] std::optional<QString> accountsBackupKeyWritten() const;
    // Completes when the start-up work has ended, whatever its outcome.
    QCoro::Task<void> whenStarted();
    // Completes when no save is pending or running.
    QCoro::Task<void> waitForSaves();
    // Saves run so far (benchmarks, tests).
    [[nodiscard]] int saveCount() const;

    // The auth client's events (the current user id, or none when signed out)
    // go here; they are kept until the start-up load has succeeded and then
    // handed on to _handleAuthStateChanged.
    void authStateChanged(std::optional<QString> uid);

    // Awaited save of the whole store (merges, imports, recurring runs).
    QCoro::Task<void> _saveAccounts();
    // The device key; StateError "Encryption key not initialized" without it.
    [[nodiscard]] QByteArray _requireEncryptionKey() const;

    // The reminder id of a recurring entry: a hash of "<account id>|<entry
    // id>" that is the same in every run, in 31 bits and clear of the daily
    // reminders' ids.
    [[nodiscard]] static int _notificationIdFor(const QString &accountId, const QString &entryId);
    // Key prefix of the per-account daily-reminder switches in "appBox".
    static inline const QString &dailyRemindersKeyPrefix = storedKeys::dailyRemindersPrefix;

    // ---- Cloud copy: the document "users/<uid>" of the signed-in user ----
    // Milliseconds between the last save and the upload.
    static constexpr int uploadDelayMs = 800;
    // A user is signed in: both clients are there and auth has a user.
    [[nodiscard]] bool isSignedIn() const;
    // Uploads the whole list (merged into the document) when signed in, the
    // start-up load succeeded, and no merge or wipe runs.
    QCoro::Task<void> syncToCloud();
    // Fetches the document and merges it; failures end in a diagnostic line.
    QCoro::Task<void> syncFromCloud();
    // Merges a cloud copy into the store; rethrows what stopped it. Does
    // nothing while another merge runs or when the start-up load failed.
    QCoro::Task<void> mergeFromCloud(Json cloudAccounts, Tombstones cloudTombstones);
    // Deletes the signed-in user's document; never fails.
    virtual QCoro::Task<void> deleteAllCloudData();
    [[nodiscard]] bool isMerging() const;
    // Cloud reads, writes and deletes under way (tests, tools).
    [[nodiscard]] int cloudCallsRunning() const;
    // Why the last syncFromCloud or syncToCloud failed; none when it did not.
    [[nodiscard]] std::optional<QString> lastCloudSyncFailure() const;
    [[nodiscard]] bool uploadPending() const;

signals:
    // The account list or an account record changed.
    void changed();
    void started();
    // A save that no caller awaited could not be written; reason as
    // saveFailure() gives it.
    void saveFailed(const QString &reason);

protected:
    // ---- Seams filled in by the cloud copy (CloudCopy) ----
    // Restarts the upload timer; called after every save that stored the
    // account list, only while cloudSyncAllowed().
    virtual void _scheduleSyncToCloud();
    // Stops a pending upload (wipe, dispose).
    virtual void cancelPendingUpload();
    virtual QCoro::Task<void> _runStartupAutoSync();
    virtual QCoro::Task<void> _handleAuthStateChanged(std::optional<QString> uid);
    // ---- Reminders (AccountReminders) ----
    virtual QCoro::Task<void> _scheduleAllRecurringNotifications();
    virtual QCoro::Task<void> _scheduleNotificationForTemplate(QString accountId,
                                                               TransactionEntry entry);
    virtual QCoro::Task<void> _ensureDailyRemindersWired();

    // Reads the device key; makes and stores a new one only when none is
    // stored and no sealed data exists. Throws DeviceKeyError otherwise.
    QCoro::Task<void> _initializeEncryptionKey();
    QCoro::Task<void> _loadAccounts();
    QCoro::Task<void> _applyDueRecurring();

    // One diagnostic line: prefix followed by the error's text.
    void diagnose(const QString &prefix, const std::exception_ptr &error) const;
    void diagnose(const QString &line) const;
    [[nodiscard]] DateTime now() const;
    // Makes the state's changes save the store.
    void adopt(const Account &account);
    const AccountsStoreServices &services() const { return m_services; }

private:
    QCoro::Task<void> startup();
    // The start-up's ends when the stores cannot be opened, no device key
    // can be read, or the stored data cannot be loaded.
    void storesNotOpened(const std::exception_ptr &error);
    void keyUnavailableAtStart(const std::exception_ptr &error);
    void loadFailedAtStart(const std::exception_ptr &error);
    // The end of a load that read accounts: notify, due entries, reminders.
    QCoro::Task<void> finishLoad(QString reminderFailurePrefix);
    // After a recurring entry was added or updated: due entries, then the
    // reminder of the template that `isTemplate` picks.
    QCoro::Task<void> recurringFollowUp(QString accountId, std::shared_ptr<AccountState> state,
                                        std::function<bool(const TransactionEntry &)> isTemplate,
                                        QString applyFailurePrefix, QString scheduleFailurePrefix);
    // The UI thread's part of a save: takes the snapshot and gives the
    // worker's part and the end that runs on the UI thread after it.
    void prepareSave(std::function<void()> &work, std::function<void()> &finish);
    void requestSave(const QString &failurePrefix);
    void openSaveGate();
    void markDataRead();
    void finishStartup();
    void flushPendingSave();
    // The wipe's steps: the preference store cleared but for the first-launch
    // markers, the boxes deleted, and the device key replaced by a new one
    // (failures end in a diagnostic line; the wipe goes on).
    void clearPreferencesForWipe();
    void deleteBoxesForWipe();
    QCoro::Task<void> renewDeviceKeyForWipe();
    void waitForLoadBeforeExit();
    void dropState(const Account &account);
    // A save ended: remembers whether it failed.
    void saveEnded(const std::exception_ptr &error);
    // Sealed accounts are stored (in "appBox" or the preference store): a
    // missing key must not be replaced by a new one.
    [[nodiscard]] bool sealedDataStored() const;

    AccountsStoreServices m_services;
    QList<Account> m_accounts;
    Tombstones m_deletedAccounts;
    std::optional<QByteArray> m_encryptionKey;
    // The units' narrow way back into the store, and the units.
    class UnitHost;
    [[nodiscard]] StoreUnitContext unitContext() const;
    std::unique_ptr<UnitHost> m_unitHost;
    std::unique_ptr<StorePersistence> m_persistence;
    std::unique_ptr<CloudCopy> m_cloud;
    std::unique_ptr<AccountTransfer> m_transfer;
    std::unique_ptr<AccountReminders> m_reminders;

    LoadStatus m_loadStatus = LoadStatus::Pending;
    bool m_hasPendingAuthEvent = false;
    std::optional<QString> m_pendingAuthUid;
    std::unique_ptr<SaveQueue> m_saveQueue;
    std::vector<std::shared_ptr<Waiter>> m_startWaiters;
    bool m_gateOpen = false;
    bool m_startupDone = false;
    QString m_loadFailure;
    // Why no device key could be read; saves fail with it.
    QString m_keyFailure;
    QString m_saveFailure;
    bool m_disposed = false;
    // Set by the destructor: a save's end schedules no upload.
    bool m_closing = false;
    // Shared with running coroutines: false once the store is destroyed.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ledger
