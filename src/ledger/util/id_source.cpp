/*
 * Turns clock readings into increasing ids through one atomic shared by all threads.
 */
#include "ledger/util/id_source.h"

#include "ledger/util/date_time.h"

#include <atomic>

namespace ledger {

namespace {
std::atomic<qint64> lastId{0};
}

qint64 nextIdMicroseconds()
{
    const qint64 now = DateTime::currentMicroseconds();
    qint64 last = lastId.load();
    qint64 next = 0;
    // A failed exchange reloads last, so next is computed again.
    do {
        next = now > last ? now : last + 1;
    } while (!lastId.compare_exchange_weak(last, next));
    return next;
}

QString nextId()
{
    return QString::number(nextIdMicroseconds());
}

} // namespace ledger
