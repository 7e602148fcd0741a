/*
 * Runs saves one at a time on a single worker thread and folds requests made before a save starts
 * into that save. A request only marks work as pending and arms a timer; when it fires, the
 * snapshot is prepared on the owner's thread, the work goes to the worker, and its end is posted
 * back to the owner's thread. Whatever was requested meanwhile starts the next round from there.
 * The pending, scheduled and current-run state belongs to the owner's thread, so it has no lock.
 * Draining takes the same steps but blocks, and leaves the resuming of coroutines to the event
 * loop.
 */
#include "ledger/store/save_queue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace ledger {

namespace {

// Resumes the waiters from the event loop rather than from inside the
// caller (a destructor, a disposal).
void completeLater(std::vector<std::shared_ptr<Waiter>> waiters, std::exception_ptr error)
{
    if (waiters.empty()) {
        return;
    }
    auto resumeAll = [waiters = std::move(waiters), error] {
        for (const auto &w : waiters) {
            w->complete(error);
        }
    };
    // Without an application object there is no event loop to post to, so the waiters resume at
    // once.
    if (QCoreApplication::instance() != nullptr) {
        QTimer::singleShot(0, QCoreApplication::instance(), resumeAll);
    } else {
        resumeAll();
    }
}

} // namespace

void Waiter::complete(std::exception_ptr error)
{
    if (m_done) {
        return;
    }
    m_done = true;
    m_error = std::move(error);
    // The handle is emptied before the resume, so it can't be resumed twice. With no handle yet,
    // the stored outcome is found by await_ready at the later co_await.
    if (auto handle = std::exchange(m_handle, {})) {
        handle.resume();
    }
}

SaveQueue::SaveQueue(PrepareFunction prepare, FailureHandler onFailure, QObject *parent)
    : QObject(parent)
    , m_prepare(std::move(prepare))
    , m_onFailure(std::move(onFailure))
{
    m_worker.setMaxThreadCount(1);
    // The thread stays for the queue's life: no start-up cost per save.
    m_worker.setExpiryTimeout(-1);
}

SaveQueue::~SaveQueue()
{
    // The work captured nothing of the queue, but its end is posted here.
    m_worker.waitForDone();
    std::vector<std::shared_ptr<Waiter>> waiters = std::move(m_nextRunWaiters);
    if (m_current) {
        waiters.insert(waiters.end(), m_current->waiters.begin(), m_current->waiters.end());
    }
    waiters.insert(waiters.end(), m_idleWaiters.begin(), m_idleWaiters.end());
    m_idleWaiters.clear();
    if (waiters.empty()) {
        return;
    }
    // The coroutines see that their store is gone and end.
    completeLater(std::move(waiters), closedError ? closedError() : std::exception_ptr{});
}

void SaveQueue::request(const QString &failurePrefix)
{
    // A prefix is kept once per run: three requests with the same one give the failure handler a
    // single entry.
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
    if (!m_pending && !m_current) {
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
    // Holds nest: after two holds only the second release schedules. A release without a hold does
    // nothing.
    if (m_holds > 0 && --m_holds == 0 && m_pending) {
        schedule();
    }
}

void SaveQueue::schedule()
{
    // A request that stops here is not lost: m_pending stays set, and run, end or release picks it
    // up.
    if (m_scheduled || m_current || m_holds > 0) {
        return;
    }
    m_scheduled = true;
    QTimer::singleShot(m_delayMs, this, &SaveQueue::run);
}

std::shared_ptr<SaveQueue::Run> SaveQueue::start()
{
    // Cleared before prepare runs, so a request made during the snapshot counts for the next save.
    m_pending = false;
    auto run = std::make_shared<Run>();
    run->waiters = std::exchange(m_nextRunWaiters, {});
    run->prefixes = std::exchange(m_detachedPrefixes, {});
    try {
        run->job = m_prepare();
    } catch (...) {
        run->error = std::current_exception();
    }
    return run;
}

void SaveQueue::run()
{
    m_scheduled = false;
    // A hold or a drain may have come after the timer was armed, so the conditions are checked
    // again.
    if (m_holds > 0 || !m_pending || m_current) {
        completeIdleWaiters();
        return;
    }
    std::shared_ptr<Run> run = start();
    m_current = run;
    if (run->error || !run->job.work) {
        end(run, false);
        return;
    }
    m_worker.start([this, run] {
        try {
            run->job.work();
        } catch (...) {
            run->error = std::current_exception();
        }
        // The destructor waits for this task, so the queue is still there;
        // the posted call is dropped when it goes away before the event.
        QMetaObject::invokeMethod(
            this, [this, run] { end(run, false); }, Qt::QueuedConnection);
    });
}

void SaveQueue::end(std::shared_ptr<Run> run, bool deferWaiters, bool closing)
{
    // After a drain the worker's posted call still arrives; this flag keeps finish from running
    // twice.
    if (run->ended) {
        return; // already ended by drain()
    }
    run->ended = true;
    if (m_current == run) {
        m_current.reset();
    }
    ++m_runs;
    QPointer<SaveQueue> self(this);
    if (run->job.finish) {
        try {
            run->job.finish();
        } catch (...) {
            // The first error wins: a failing finish doesn't replace the error of the work.
            if (!run->error) {
                run->error = std::current_exception();
            }
        }
    }
    if (ended) {
        ended(run->error);
    }
    if (run->error && !run->prefixes.isEmpty() && m_onFailure) {
        m_onFailure(run->prefixes, run->error);
    }
    if (deferWaiters) {
        // A closing owner's callers learn that it is gone, whatever the save did.
        completeLater(std::move(run->waiters), closing && closedError ? closedError() : run->error);
        return;
    }
    // A resumed coroutine may destroy the queue, so this loop touches only the run, and self is
    // checked before any member is used again.
    for (const auto &w : run->waiters) {
        w->complete(run->error);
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

void SaveQueue::drain(bool closing)
{
    if (m_current) {
        m_worker.waitForDone();
        if (m_current) {
            end(m_current, true, closing);
        }
    }
    // A request that arrived during the run just ended is served here too, without waiting for the
    // timer.
    if (m_pending && m_holds == 0) {
        std::shared_ptr<Run> run = start();
        if (!run->error && run->job.work) {
            try {
                run->job.work();
            } catch (...) {
                run->error = std::current_exception();
            }
        }
        end(run, true, closing);
    }
    completeIdleWaiters(true);
}

void SaveQueue::completeIdleWaiters(bool defer)
{
    if (m_pending || m_current) {
        return;
    }
    // Taken out first, so a waiter added by a resumed coroutine doesn't change the list being
    // walked.
    auto waiters = std::exchange(m_idleWaiters, {});
    if (defer) {
        completeLater(std::move(waiters), {});
        return;
    }
    for (const auto &w : waiters) {
        w->complete();
    }
}

} // namespace ledger
