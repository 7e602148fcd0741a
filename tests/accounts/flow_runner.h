// Runs a flow to its end in tests, giving up after a few seconds with a
// clear message instead of hanging.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

namespace testsupport {

// True when the flow ended within timeoutMs.
inline bool runFlowToEnd(QCoro::Task<void> flow, int timeoutMs = 5000)
{
    auto done = std::make_shared<bool>(false);
    auto runner = [](QCoro::Task<void> task, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await std::move(task);
        *flag = true;
    };
    QCoro::Task<void> running = runner(std::move(flow), done);
    QElapsedTimer timer;
    timer.start();
    while (!*done && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!*done) {
        qWarning("The flow did not end within %d ms", timeoutMs);
    }
    return *done;
}

} // namespace testsupport
