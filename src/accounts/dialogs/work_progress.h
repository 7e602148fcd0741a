// Waiting on work that may take a while (sealing or opening an export) with a
// sign of life: when it has not ended after a short delay, a spinner with a
// Cancel button opens, and it closes when the work ends.
#pragma once

#include "kit/screen/export_destinations.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace app {

class DialogHost;

struct WorkProgress
{
    // Under about this long, no spinner is shown at all.
    static constexpr int defaultDelayMs = 300;

    // What the spinner says, e.g. "Encrypting export…".
    QString label;
    // The scheme of the dialog (a SchemeColors object); none for the default.
    QVariant colors;
    int delayMs = defaultDelayMs;
    // Whether Cancel is offered: only where nothing has been written yet.
    bool cancellable = true;
    // Asked when the user cancels: false when the work can no longer stop
    // (the wait then goes on to its end). When empty a Cancel always holds.
    std::function<bool()> stop;
};

// Answers true when the work ended (its error passes through), false when
// the user cancelled first; the work then runs to its end unwatched and its
// result is dropped.
QCoro::Task<bool> awaitWork(DialogHost &host, QCoro::Task<void> work, WorkProgress progress);

// The same for work with a result: none when the user cancelled.
template<typename T>
QCoro::Task<std::optional<T>> awaitWithProgress(DialogHost &host, QCoro::Task<T> work,
                                                WorkProgress progress)
{
    auto result = std::make_shared<std::optional<T>>();
    auto keep = [](QCoro::Task<T> running,
                   std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
        *into = co_await std::move(running);
    };
    // Named before the await: g++ 12 can destroy temporaries of a co_await
    // expression twice.
    QCoro::Task<void> kept = keep(std::move(work), result);
    QCoro::Task<bool> waiting = awaitWork(host, std::move(kept), std::move(progress));
    const bool ended = co_await std::move(waiting);
    if (!ended) {
        co_return std::nullopt;
    }
    co_return std::move(*result);
}

// The wait of an export file: its sealing and its write behind this spinner,
// whose Cancel stops them until the file takes its place.
[[nodiscard]] ExportWait exportWaitWithProgress(DialogHost *dialogs, WorkProgress progress);

// Between the work, the spinner and the flow that waits.
class WorkWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool ended = false;
    bool cancelled = false;
    std::exception_ptr error;

signals:
    void settled();
};

} // namespace app
