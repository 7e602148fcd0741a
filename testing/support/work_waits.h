// Waiting for work a test started to end before checking what it left
// behind, instead of sleeping a fixed time and hoping it is over.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>

namespace testsupport {

// Every job on the shared worker pool (sealing, opening or reading files)
// has ended, and what the jobs handed back to the event loop has been
// delivered there, where a late result would be acted on. False when a job
// still runs after limitMs.
[[nodiscard]] inline bool workersEnded(int limitMs = 10000)
{
    if (!QThreadPool::globalInstance()->waitForDone(limitMs)) {
        return false;
    }
    // A job posts its end to the loop before its thread counts as done.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

} // namespace testsupport
