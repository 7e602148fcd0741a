/*
 * Gives screens two sources of time behind one interface. The system clock turns QTimer shots and
 * window frames into resumed coroutines and callbacks; the manual clock parks coroutine handles
 * and callbacks in lists until advance() or runFrame() releases them. In both, a delay suspends
 * even for 0 ms, so the code after it runs from the event loop or from inside advance(), never
 * straight on.
 */
#include "screen_clock.h"

#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

namespace app {

QDate ScreenClock::today() const
{
    return now().toLocal().date();
}

namespace {

struct TimerAwaitable
{
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        // The application is the timer's context, so the wait is not tied to a screen: the
        // coroutine resumes even if the object that started it has gone, and must check that
        // itself.
        QTimer::singleShot(std::max(0, ms), QCoreApplication::instance(), [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

class SystemScreenClock final : public ScreenClock
{
public:
    explicit SystemScreenClock(QQuickWindow *window)
        : m_window(window)
    {
    }
    ledger::DateTime now() const override { return ledger::DateTime::now(); }
    QCoro::Task<void> delay(int ms) override
    {
        TimerAwaitable wait{ms};
        co_await wait;
    }
    void afterNextFrame(QObject *context, std::function<void()> callback) override
    {
        // Checked again when the callback is due, because the zero timer started from the frame
        // handler has no context of its own and the object may die in between.
        QPointer<QObject> guard(context);
        auto run = [guard, callback = std::move(callback)] {
            if (guard) {
                callback();
            }
        };
        if (m_window && m_window->isExposed()) {
            // Shared with the handler so that it can disconnect itself: afterAnimating comes with
            // every frame, and the callback must run once.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(m_window, &QQuickWindow::afterAnimating, context,
                                           [connection, run] {
                                               QObject::disconnect(*connection);
                                               // After the frame, on the next turn.
                                               QTimer::singleShot(0, run);
                                           });
            // Asks for a frame, since an idle window may draw none and the callback would wait on.
            m_window->update();
            return;
        }
        // A window that is missing or not exposed may never draw, so the next turn of the event
        // loop stands in for the frame.
        QTimer::singleShot(0, context, run);
    }

private:
    QPointer<QQuickWindow> m_window;
};

struct ManualAwaitable
{
    std::function<void(std::coroutine_handle<>)> park;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { park(h); }
    void await_resume() const noexcept {}
};

} // namespace

std::shared_ptr<ScreenClock> ScreenClock::system(QQuickWindow *window)
{
    return std::make_shared<SystemScreenClock>(window);
}

ManualScreenClock::ManualScreenClock(ledger::DateTime now)
    : m_now(now)
{
}

QCoro::Task<void> ManualScreenClock::delay(int ms)
{
    m_requested.append(ms);
    // Due times count elapsed milliseconds, not m_now, so setNow() changes the date without
    // releasing or holding back a wait.
    const qint64 due = m_elapsedMs + std::max(0, ms);
    ManualAwaitable wait;
    wait.park = [this, due](std::coroutine_handle<> h) {
        m_waits.push_back({due, h, std::make_shared<bool>(false)});
    };
    co_await wait;
}

void ManualScreenClock::advance(int ms)
{
    const qint64 target = m_elapsedMs + ms;
    // Searches afresh each time round, since a resumed coroutine may ask for another delay. With a
    // wait due at 30, advance(100) from 0 stops at 30; if that coroutine then asks for 50 more, it
    // stops at 80 and ends at 100. Waits due at the same time resume in the order they were asked
    // for.
    for (;;) {
        auto next =
            std::min_element(m_waits.begin(), m_waits.end(),
                             [](const Wait &a, const Wait &b) { return a.dueMs < b.dueMs; });
        if (next == m_waits.end() || next->dueMs > target) {
            break;
        }
        const qint64 step = next->dueMs - m_elapsedMs;
        // The clock stands at the due time before the coroutine resumes, so now() reads that
        // moment and not the end of the advance.
        m_elapsedMs = next->dueMs;
        m_now = m_now.addMicroseconds(step * 1000);
        auto handle = next->handle;
        // Taken out before resuming, because the coroutine may add to m_waits and make the
        // iterator invalid.
        m_waits.erase(next);
        handle.resume();
    }
    const qint64 step = target - m_elapsedMs;
    m_elapsedMs = target;
    m_now = m_now.addMicroseconds(step * 1000);
}

void ManualScreenClock::afterNextFrame(QObject *context, std::function<void()> callback)
{
    m_frameCallbacks.emplace_back(QPointer<QObject>(context), std::move(callback));
}

void ManualScreenClock::runFrame()
{
    // The list is emptied first, so a callback that asks for the next frame waits for the next
    // runFrame().
    auto callbacks = std::exchange(m_frameCallbacks, {});
    for (auto &[context, callback] : callbacks) {
        if (context) {
            callback();
        }
    }
}

} // namespace app
