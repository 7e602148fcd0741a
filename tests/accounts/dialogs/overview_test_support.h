// Shared by the overview settings tests: running a flow with a time limit.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace overviewtest {

// Runs the task on the event loop; false when it has not ended within the
// limit (the test then fails with its own message). Errors are rethrown.
inline bool runFlow(QCoro::Task<void> task, int limitMs = 20000)
{
    struct State
    {
        bool done = false;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<void> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    QDeadlineTimer deadline(limitMs);
    while (!state->done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    return state->done;
}

} // namespace overviewtest
