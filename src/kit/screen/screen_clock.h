// Time for screens: the current local time and waits. Screens take it
// injected so that tests of dialog timings, throttles and dates are exact
// and fast (ManualScreenClock).
#pragma once

#include "ledger/util/date_time.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QQuickWindow;

namespace app {

class ScreenClock
{
public:
    virtual ~ScreenClock() = default;
    [[nodiscard]] virtual ledger::DateTime now() const = 0;
    [[nodiscard]] QDate today() const;
    // Completes after ms milliseconds on the event loop.
    virtual QCoro::Task<void> delay(int ms) = 0;
    // Runs callback after the next frame has been drawn, only while context
    // lives.
    virtual void afterNextFrame(QObject *context, std::function<void()> callback) = 0;

    // The process clock, QTimer waits and the window's frames.
    static std::shared_ptr<ScreenClock> system(QQuickWindow *window = nullptr);
};

// A clock that moves only when told: delays complete on advance(), the next
// frame on runFrame().
class ManualScreenClock final : public ScreenClock
{
public:
    explicit ManualScreenClock(ledger::DateTime now = ledger::DateTime::now());

    ledger::DateTime now() const override { return m_now; }
    QCoro::Task<void> delay(int ms) override;
    void afterNextFrame(QObject *context, std::function<void()> callback) override;

    void setNow(ledger::DateTime now) { m_now = now; }
    // Moves time on and completes the delays that are due, in order.
    void advance(int ms);
    // Runs the callbacks waiting for the next frame.
    void runFrame();

    // Every delay asked for, in order (tests check the waits).
    [[nodiscard]] const QList<int> &requestedDelays() const { return m_requested; }
    [[nodiscard]] int pendingDelays() const { return int(m_waits.size()); }

private:
    struct Wait
    {
        qint64 dueMs;
        std::coroutine_handle<> handle;
        std::shared_ptr<bool> done;
    };
    ledger::DateTime m_now;
    qint64 m_elapsedMs = 0;
    QList<int> m_requested;
    std::vector<Wait> m_waits;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_frameCallbacks;
};

} // namespace app
