// The cloud copy: the store hands the auth events, merges and uploads to
// CloudCopy.
#include "ledger/store/accounts_store.h"
#include "ledger/store/accounts_store_internal.h"
#include "ledger/store/cloud_copy.h"

namespace ledger {

using storeInternal::isStoreClosed;

// Passes cloud work on to m_cloud and answers the state queries from it; only auth events get
// logic here. An event that comes before start-up is done, or while sync is not allowed, is parked
// in a single slot where a later one replaces it. Any other starts a coroutine that nobody awaits.
void AccountsStore::authStateChanged(std::optional<QString> uid)
{
    // Comes before the early return, so CloudCopy hears of the event even when its handling is put
    // off.
    m_cloud->noteAuthEvent(uid);
    if (!m_startupDone || !cloudSyncAllowed()) {
        // A merge on a list that is not loaded would save it over the stored
        // one; the latest event is handled once the load has succeeded.
        m_hasPendingAuthEvent = true;
        // An empty uid is an event too, so the flag, not this value, tells that one waits.
        m_pendingAuthUid = std::move(uid);
        return;
    }
    // Everything is a parameter, not a capture: parameters live in the coroutine's frame, while
    // captures would die with the lambda when this method returns.
    auto run = [](AccountsStore *store, std::shared_ptr<bool> alive,
                  std::optional<QString> uid) -> QCoro::Task<void> {
        try {
            co_await store->_handleAuthStateChanged(std::move(uid));
        } catch (...) {
            // The store may be gone after the await, so the shared flag is read before any member
            // is used.
            if (*alive && !isStoreClosed(std::current_exception())) {
                store->diagnose(QStringLiteral("Auth state sync failed: "),
                                std::current_exception());
            }
        }
    };
    run(this, m_alive, std::move(uid));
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
    // Errors surface where the task is awaited, for auth events in the catch of authStateChanged.
    return m_cloud->handleAuthStateChanged(std::move(uid));
}

QCoro::Task<void> AccountsStore::deleteAllCloudData()
{
    return m_cloud->deleteAllCloudData();
}

} // namespace ledger
