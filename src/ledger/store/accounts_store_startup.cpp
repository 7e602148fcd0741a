// The store's start-up: the stores opened, the device key read (or made),
// the stored data loaded, and whoever waits for the start told.
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/storage/stored_copies.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/accounts_store_internal.h"
#include "ledger/store/cloud_copy.h"
#include "ledger/store/save_queue.h"
#include "ledger/store/store_persistence.h"
#include "ledger/util/crypto_utils.h"
#include "plugins/protected_storage.h"

#include <QPointer>

namespace ledger {

using storeInternal::isStoreClosed;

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
            storesNotOpened(notOpened);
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
        keyUnavailableAtStart(error);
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
        loadFailedAtStart(error);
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

void AccountsStore::storesNotOpened(const std::exception_ptr &error)
{
    // Saves stay held: a save now would write over data never read.
    diagnose(QStringLiteral("Failed to open the stored data: "), error);
    m_loadFailure = errorText(error);
    m_loadStatus = LoadStatus::Failed;
    finishStartup();
}

void AccountsStore::keyUnavailableAtStart(const std::exception_ptr &error)
{
    diagnose(QStringLiteral("Failed to initialize encryption key: "), error);
    // Nothing is read, and saves fail at _requireEncryptionKey with the
    // reason: what is stored stays as it is until the key is back.
    try {
        std::rethrow_exception(error);
    } catch (const DeviceKeyError &e) {
        m_keyFailure = e.message();
    } catch (...) {
        m_keyFailure = QStringLiteral("the device key is unreadable (%1)").arg(errorText(error));
    }
    m_loadFailure = m_keyFailure;
    m_loadStatus = LoadStatus::KeyUnavailable;
    openSaveGate();
    finishStartup();
}

void AccountsStore::loadFailedAtStart(const std::exception_ptr &error)
{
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

void AccountsStore::openSaveGate()
{
    if (!m_gateOpen) {
        m_gateOpen = true;
        m_saveQueue->release();
    }
}

void AccountsStore::finishStartup()
{
    // Whatever the start read or did not read, the stores keep nothing of
    // their first reads for it any more.
    m_persistence->dropKeptCopies();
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
// ---- the device key ----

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

} // namespace ledger
