// What the benchmarks share: a bounded wait that keeps the event loop
// turning, and the median of a run's figures.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <algorithm>
#include <vector>

namespace bench {

// Turns the event loop until `done()` holds; false after `timeoutMs`.
template<typename F> bool waitUntil(F done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The middle figure (the upper of the two middle ones for an even count); 0
// for none.
inline double median(QList<double> values)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The middle figure, or the mean of the two middle ones; 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace bench
