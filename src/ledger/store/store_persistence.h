// The accounts' persistence: the sealed list in the preference store and in
// "appBox", each account's entries in "transactions". Owns the save pipeline
// (snapshot on the UI thread, seal and write on the save worker, the end back
// on the UI thread), what it remembers between saves, the reading of the
// stored list and the copies of stored texts a failed load could not read.
// The save queue, the load's order and what a load or save means for the
// rest of the store stay with the store.
#pragma once

#include "ledger/records/account.h"
#include "ledger/records/store_unit_context.h"
#include "ledger/storage/stored_copies.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/tombstones.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace ledger {

class LedgerBoxes;
class LedgerPreferences;
struct SaveJobState;
struct SaveWorkerCache;

class StorePersistence
{
public:
    // What persistence needs of the store.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The store's live account list and account tombstones.
        [[nodiscard]] virtual const QList<Account> &accountList() const = 0;
        [[nodiscard]] virtual const Tombstones &accountTombstones() const = 0;
        // The device key; throws without it.
        [[nodiscard]] virtual QByteArray requireEncryptionKey() const = 0;
        // The start-up load could not read the stored data.
        [[nodiscard]] virtual bool loadFailed() const = 0;
    };

    // The stored account list as the load's worker read it.
    struct StoredList
    {
        bool present = false;                   // an "accounts" text was there
        StoredCopy source = StoredCopy::AppBox; // the copy it came from
        qint64 highestSaveCount = 0;            // of either copy's mark
        QList<Account> accounts;
        QStringList diagnostics;
        std::exception_ptr error; // what fails the load
    };

    StorePersistence(Host &host, StoreUnitContext context,
                     std::shared_ptr<LedgerPreferences> preferences,
                     std::shared_ptr<LedgerBoxes> boxes);
    ~StorePersistence();
    StorePersistence(const StorePersistence &) = delete;
    StorePersistence &operator=(const StorePersistence &) = delete;

    // ---- save ----
    // The UI thread's part of a save: takes the snapshot; throws (before
    // anything is written) without the device key.
    [[nodiscard]] std::shared_ptr<SaveJobState> snapshot();
    // The worker's part: seals and writes the snapshot.
    static void writeSave(SaveJobState &s);
    // The end on the UI thread: records what the writes did and passes on
    // their diagnostic lines.
    void finishSave(const SaveJobState &s);

    // The account's entries changed: its "tx_" value is written again.
    void markEntriesDirty(const QString &accountId);
    // The "transactions" box is gone: every entry list is written again.
    void forgetEntriesWritten();
    // Nothing unread is left to keep (the stored data was wiped).
    void markNothingUnread();

    [[nodiscard]] std::optional<QString> accountsBackupKeyWritten() const
    {
        return m_accountsBackupKeyWritten;
    }

    // Copies the texts a failed load could not read to backup keys; the key
    // the "accounts" text is kept under.
    static std::optional<QString> backupUnreadData(LedgerPreferences &prefs, LedgerBoxes *boxes);

    // ---- load ----
    [[nodiscard]] bool appBoxOpen() const;
    // The account tombstones stored beside the list the load took (source);
    // none when nothing usable is stored. Throws when what is stored cannot
    // be read.
    [[nodiscard]] std::optional<Tombstones> readTombstones(bool appBoxOpen,
                                                           StoredCopy source) const;
    // Saves count on from the highest count the stored copies hold.
    void setSaveCount(qint64 count) { m_saveCount = std::max(m_saveCount, count); }
    static StoredList readStoredList(LedgerPreferences &prefs, LedgerBoxes *boxes, bool appBoxOpen,
                                     std::optional<QByteArray> key, QThread *home);
    // The stores let go of the long texts they kept from their first read
    // for the load (it read each copy once); read from their files from now
    // on.
    static void dropKeptCopies(LedgerPreferences &prefs, LedgerBoxes *boxes);
    void dropKeptCopies();
    // The stored list, read, opened and parsed on a worker; the states are
    // moved to `home`.
    [[nodiscard]] QFuture<StoredList>
    readStoredListInBackground(bool appBoxOpen, std::optional<QByteArray> key, QThread *home) const;
    // A copy from the cloud is kept in the preference store.
    [[nodiscard]] bool hasCloudBackup() const;
    // The accounts of that copy; none when it holds no data. Throws when it
    // cannot be read.
    [[nodiscard]] std::optional<QList<Account>> readCloudBackup() const;
    // Loads each account's stored entries from "transactions" into its
    // state; failures end in diagnostic lines.
    void loadStoredEntries(const QList<Account> &accounts) const;
    // Opens "transactions" on a worker: the box reads its whole file, which
    // the first save after the load would otherwise wait for. A failure is
    // left to that save, which opens the box again.
    void openEntriesBoxInBackground();
    // Makes each entry's JSON text on a worker, which every save reuses and
    // the first save after a load would otherwise make on the save worker
    // first (most of that save at 100k entries).
    void prepareEntryTextsInBackground(const QList<Account> &accounts);

private:
    Host &m_host;
    StoreUnitContext m_context;
    std::shared_ptr<LedgerPreferences> m_preferences;
    std::shared_ptr<LedgerBoxes> m_boxes;
    // Set once the unread texts are kept (or there are none any more).
    bool m_unreadBackedUp = false;
    // Accounts whose entries changed since their "tx_" value was last
    // written, and those written in this process: an unchanged account's
    // value is not sealed and written again.
    QSet<QString> m_entriesDirty;
    QSet<QString> m_entriesWritten;
    std::shared_ptr<SaveWorkerCache> m_saveCache;
    qint64 m_saveCount = 0;
    std::optional<QString> m_accountsBackupKeyWritten;
    QFuture<void> m_entriesBoxOpening;
    QFuture<void> m_entryTextsMaking;
};

} // namespace ledger
