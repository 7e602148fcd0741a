// When the store saves: requests, waits, the end of a save, and the last
// writes before the process ends. What a save writes is StorePersistence's.
#include "burrow/file_error.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/accounts_store_internal.h"
#include "ledger/store/save_queue.h"
#include "ledger/store/store_persistence.h"

#include <QEventLoop>
#include <QTimer>

namespace ledger {

using storeInternal::isStoreClosed;
using storeInternal::storeRegistry;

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

// ---- the end of a save, and of the process ----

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

} // namespace ledger
