// The store's side of saving and loading: when a save runs and what it
// starts after it, and the start-up load's order of steps. The writing and
// reading themselves are StorePersistence's.
#include "ledger/store/accounts_store.h"
#include "ledger/store/save_job.h"
#include "ledger/store/store_persistence.h"

#include <qcoro/qcorofuture.h>

namespace ledger {

void AccountsStore::markDataRead()
{
    if (m_loadStatus == LoadStatus::Pending) {
        m_loadStatus = LoadStatus::Loaded;
    }
    openSaveGate();
    m_persistence->openEntriesBoxInBackground();
    m_persistence->prepareEntryTextsInBackground(m_accounts);
}

// ---- save ----

void AccountsStore::prepareSave(std::function<void()> &work, std::function<void()> &finish)
{
    const std::shared_ptr<SaveJobState> s = m_persistence->snapshot();
    work = [s] { StorePersistence::writeSave(*s); };
    finish = [this, s] {
        m_persistence->finishSave(*s);
        if (s->listWritten && cloudSyncAllowed() && !m_closing) {
            _scheduleSyncToCloud();
        }
    };
}

// ---- load ----

QCoro::Task<void> AccountsStore::_loadAccounts()
{
    auto alive = m_alive;
    const bool appBoxOpen = m_persistence->appBoxOpen();

    // The list is read, opened and parsed on a worker: at 100k entries that
    // is most of a second the UI thread does not wait for.
    StorePersistence::StoredList storedList;
    {
        auto reading =
            m_persistence->readStoredListInBackground(appBoxOpen, m_encryptionKey, thread());
        storedList = co_await reading;
    }
    if (!*alive) {
        co_return;
    }
    m_persistence->setSaveCount(storedList.highestSaveCount);
    for (const QString &line : std::as_const(storedList.diagnostics)) {
        diagnose(line);
    }
    try {
        // From the copy the list came from (as before when none was read).
        std::optional<Tombstones> stored =
            m_persistence->readTombstones(appBoxOpen, storedList.source);
        if (stored) {
            // Deletions made while the load ran are kept (the later time wins).
            stored->absorb(m_deletedAccounts);
            m_deletedAccounts = *stored;
        }
    } catch (...) {
        diagnose(QStringLiteral("Failed to load deleted accounts tombstones: "),
                 std::current_exception());
    }
    if (storedList.error) {
        std::rethrow_exception(storedList.error);
    }

    if (!storedList.present) {
        if (!m_persistence->hasCloudBackup()) {
            // Nothing stored at all.
            markDataRead();
            co_return;
        }
        bool restored = false;
        try {
            if (const std::optional<QList<Account>> read = m_persistence->readCloudBackup()) {
                for (const Account &account : *read) {
                    adopt(account);
                }
                m_accounts = *read + m_accounts;
                const QList<Account> snapshot = m_accounts;
                m_persistence->loadStoredEntries(snapshot);
                restored = true;
            }
        } catch (...) {
            diagnose(QStringLiteral("Failed to restore from cloud backup: "),
                     std::current_exception());
        }
        markDataRead();
        if (restored && *alive) {
            auto finish = finishLoad(
                QStringLiteral("Failed to schedule recurring notifications after restore: "));
            co_await finish;
        }
        co_return;
    }

    // Normal path: every account was read before any is taken in.
    const QList<Account> read = std::move(storedList.accounts);
    for (const Account &account : read) {
        adopt(account);
    }
    // Accounts created while the load ran stay, after the stored ones.
    m_accounts = read + m_accounts;
    markDataRead();
    auto finish =
        finishLoad(QStringLiteral("Failed to schedule recurring notifications after load: "));
    co_await finish;
}

QCoro::Task<void> AccountsStore::finishLoad(QString reminderFailurePrefix)
{
    auto alive = m_alive;
    emit changed();
    if (!*alive) {
        co_return;
    }
    co_await _applyDueRecurring();
    if (!*alive) {
        co_return;
    }
    try {
        co_await _scheduleAllRecurringNotifications();
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        diagnose(reminderFailurePrefix, std::current_exception());
    }
    if (!*alive) {
        co_return;
    }
    co_await _ensureDailyRemindersWired();
}

} // namespace ledger
