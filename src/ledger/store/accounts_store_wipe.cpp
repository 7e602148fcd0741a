// The wipe: everything local goes (accounts, reminders, preferences, boxes,
// the device key) and the store starts over with a new key.
#include "ledger/reminders/account_reminders.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/cloud_copy.h"
#include "ledger/store/save_queue.h"
#include "ledger/store/store_persistence.h"
#include "plugins/protected_storage.h"

namespace ledger {

namespace {

// Ends the cloud copy's wipe when the wipe ends, however it ends.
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
};

} // namespace

QCoro::Task<void> AccountsStore::wipeEverythingLocal()
{
    auto alive = m_alive;
    // A pending upload or save would bring back what is deleted below, and
    // no upload may start until the wipe has ended.
    cancelPendingUpload();
    // Nor after it for the same user: a save held during the wipe must not
    // upload before the sign-out lands.
    m_cloud->beginWipe();
    WipeEnd wipeEnd{m_cloud.get(), alive};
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

    clearPreferencesForWipe();
    deleteBoxesForWipe();
    co_await renewDeviceKeyForWipe();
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

void AccountsStore::clearPreferencesForWipe()
{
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
}

void AccountsStore::deleteBoxesForWipe()
{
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
}

QCoro::Task<void> AccountsStore::renewDeviceKeyForWipe()
{
    auto alive = m_alive;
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
}

} // namespace ledger
