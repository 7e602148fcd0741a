/*
 * Gathers save requests into runs of one save function on the Qt event loop. Requests mark work as
 * pending and share a single delayed timer; run takes what has gathered so far, calls the save and
 * passes the outcome to the waiters. A request that arrives during a run stays pending and leads
 * to another one. Holds nest, and no save starts while one is in place.
 */
#include "features/accounts/state/save_queue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace ledger {

void Waiter::complete(std::exception_ptr error)
{
    if (m_done) {
        return;
    }
    m_done = true;
    m_error = std::move(error);
    // The handle is emptied before the resume, so code running inside the resumed coroutine finds
    // nothing to resume a second time.
    if (auto handle = std::exchange(m_handle, {})) {
        handle.resume();
    }
}

SaveQueue::SaveQueue(SaveFunction save, FailureHandler onFailure, QObject *parent)
    : QObject(parent)
    , m_save(std::move(save))
    , m_onFailure(std::move(onFailure))
{
}

SaveQueue::~SaveQueue()
{
    std::vector<std::shared_ptr<Waiter>> waiters = std::move(m_nextRunWaiters);
    waiters.insert(waiters.end(), m_idleWaiters.begin(), m_idleWaiters.end());
    m_idleWaiters.clear();
    if (waiters.empty()) {
        return;
    }
    const std::exception_ptr error = closedError ? closedError() : std::exception_ptr{};
    // Resumed from the event loop, not from inside the owner's destructor; the
    // coroutines see that their store is gone and end.
    auto resumeAll = [waiters, error] {
        for (const auto &w : waiters) {
            w->complete(error);
        }
    };
    if (QCoreApplication::instance() != nullptr) {
        QTimer::singleShot(0, QCoreApplication::instance(), resumeAll);
    } else {
        resumeAll();
    }
}

void SaveQueue::request(const QString &failurePrefix)
{
    if (!m_detachedPrefixes.contains(failurePrefix)) {
        m_detachedPrefixes.append(failurePrefix);
    }
    m_pending = true;
    schedule();
}

Waiter::Awaitable SaveQueue::requestAndWait()
{
    auto waiter = std::make_shared<Waiter>();
    m_nextRunWaiters.push_back(waiter);
    m_pending = true;
    schedule();
    return {waiter};
}

Waiter::Awaitable SaveQueue::idle()
{
    auto waiter = std::make_shared<Waiter>();
    if (!m_pending && !m_running) {
        waiter->complete();
    } else {
        m_idleWaiters.push_back(waiter);
    }
    return {waiter};
}

void SaveQueue::hold()
{
    ++m_holds;
}

void SaveQueue::release()
{
    // Two holds need two releases before anything is scheduled; a release without a hold does
    // nothing.
    if (m_holds > 0 && --m_holds == 0 && m_pending) {
        schedule();
    }
}

void SaveQueue::schedule()
{
    // Nothing is lost by returning: a running save checks m_pending when it ends, and the last
    // release schedules again.
    if (m_scheduled || m_running || m_holds > 0) {
        return;
    }
    m_scheduled = true;
    QTimer::singleShot(m_delayMs, this, &SaveQueue::run);
}

void SaveQueue::run()
{
    m_scheduled = false;
    if (m_holds > 0 || !m_pending) {
        completeIdleWaiters();
        return;
    }
    m_pending = false;
    // Taken before the save starts, so a requestAndWait made while saving waits for the next run,
    // whose data includes its change.
    std::vector<std::shared_ptr<Waiter>> waiters = std::move(m_nextRunWaiters);
    m_nextRunWaiters.clear();
    const QStringList prefixes = std::exchange(m_detachedPrefixes, {});

    m_running = true;
    std::exception_ptr error;
    try {
        m_save();
    } catch (...) {
        error = std::current_exception();
    }
    m_running = false;
    ++m_runs;

    // The failure handler or a resumed coroutine may destroy this queue. The waiters are held
    // locally, so the loop can still finish, and the guard tells whether members may be touched
    // afterwards.
    QPointer<SaveQueue> self(this);
    if (error && !prefixes.isEmpty() && m_onFailure) {
        m_onFailure(prefixes, error);
    }
    for (const auto &w : waiters) {
        w->complete(error);
    }
    if (!self) {
        return;
    }
    if (m_pending) {
        schedule();
    } else {
        completeIdleWaiters();
    }
}

void SaveQueue::completeIdleWaiters()
{
    if (m_pending || m_running) {
        return;
    }
    // Detached first, because a resumed coroutine may call idle() again and change the list during
    // the loop.
    const auto waiters = std::exchange(m_idleWaiters, {});
    for (const auto &w : waiters) {
        w->complete();
    }
}

} // namespace ledger
