#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace ledger {

// A suspended coroutine waiting for a one-shot outcome (success or an error).
// Keep the Awaitable in a named variable before co_await: g++ 12 can destroy
// a temporary awaiter twice.
class Waiter
{
public:
    struct Awaitable
    {
        std::shared_ptr<Waiter> waiter;
        [[nodiscard]] bool await_ready() const noexcept { return waiter->m_done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->m_handle = handle; }
        void await_resume() const
        {
            if (waiter->m_error) {
                std::rethrow_exception(waiter->m_error);
            }
        }
    };

    // Completes the waiter and resumes its coroutine, if one waits.
    void complete(std::exception_ptr error = {});
    [[nodiscard]] bool isDone() const { return m_done; }

private:
    bool m_done = false;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_handle;
};

// Serialises and coalesces the store's saves. A request schedules one save
// on a later turn of the event loop; every request made before that save
// starts is served by it, so a burst of edits costs one save. At most one
// save runs at a time and at most one is pending. A caller that awaits gets
// the outcome of a save that started after its request.
//
// A save has three steps: prepare runs on the owner's thread and takes a
// snapshot; work runs on the queue's one worker thread and seals and writes
// it; finish runs on the owner's thread again, after the work, whatever its
// outcome. Waiters complete after finish, so a save reported done is on
// the disk.
//
// While held (before the start-up load has read the stored data, during a
// wipe) requests are kept and run when the last hold is released.
class SaveQueue : public QObject
{
    Q_OBJECT

public:
    struct Job
    {
        // The worker thread's part; throwing fails the save.
        std::function<void()> work;
        // The owner thread's part after the work, also after a failed work.
        std::function<void()> finish;
    };
    // Takes the snapshot; throwing fails the save before anything is written.
    using PrepareFunction = std::function<Job()>;
    // Called once per failed save that no caller awaited, with the
    // diagnostic prefixes of the requests it served.
    using FailureHandler = std::function<void(const QStringList &prefixes, std::exception_ptr)>;

    SaveQueue(PrepareFunction prepare, FailureHandler onFailure, QObject *parent = nullptr);
    // Waits for a running work step; waiters still pending complete with the
    // given error (the store is gone).
    ~SaveQueue() override;

    // Delay before a requested save starts (0: the next turn of the loop).
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }

    // A save without a waiting caller; a failure ends in its diagnostic
    // line, formed from prefix and the error.
    void request(const QString &failurePrefix);
    // A save whose outcome the caller awaits.
    [[nodiscard]] Waiter::Awaitable requestAndWait();
    // Completes when no save is pending or running.
    [[nodiscard]] Waiter::Awaitable idle();

    void hold();
    void release();
    [[nodiscard]] bool isHeld() const { return m_holds > 0; }
    [[nodiscard]] bool hasPending() const { return m_pending; }
    [[nodiscard]] bool isRunning() const { return bool(m_current); }

    // Blocks until a running save has ended and then runs a pending one at
    // once, all of it on this thread (unless held). Nothing runs on the
    // worker afterwards until the next request. The waiters complete from
    // the event loop; when closing, with the closedError. For closing and
    // disposal.
    void drain(bool closing = false);

    // Saves run so far.
    [[nodiscard]] int runCount() const { return m_runs; }

    // The error pending waiters get when the queue goes away.
    std::function<std::exception_ptr()> closedError;
    // Called after every save's finish, with its error (none when it
    // succeeded), before the failure handler.
    std::function<void(const std::exception_ptr &error)> ended;

private:
    struct Run
    {
        Job job;
        std::exception_ptr error;
        std::vector<std::shared_ptr<Waiter>> waiters;
        QStringList prefixes;
        bool ended = false;
    };

    void schedule();
    void run();
    // Takes the pending request; prepare's failure ends it at once.
    std::shared_ptr<Run> start();
    void end(std::shared_ptr<Run> run, bool deferWaiters, bool closing = false);
    void completeIdleWaiters(bool defer = false);

    PrepareFunction m_prepare;
    FailureHandler m_onFailure;
    int m_delayMs = 0;
    int m_holds = 0;
    bool m_pending = false;
    bool m_scheduled = false;
    int m_runs = 0;
    QStringList m_detachedPrefixes;
    std::vector<std::shared_ptr<Waiter>> m_nextRunWaiters;
    std::vector<std::shared_ptr<Waiter>> m_idleWaiters;
    // The save whose work runs or has run on the worker and whose finish
    // has not run yet.
    std::shared_ptr<Run> m_current;
    // One thread: writes stay in order.
    QThreadPool m_worker;
};

} // namespace ledger
