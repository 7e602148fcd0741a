/*
 * Asks the host for a time-zone name, folding a null messenger, a thrown error and a non-text
 * answer into one empty result.
 */
#include "ledger/util/system_timezone.h"

#include "vellum/messenger.h"

#include <QCborValue>
#include <QPointer>

namespace ledger {

QCoro::Task<std::optional<QString>> SystemTimezone::getTimeZone(vellum::Messenger *messenger)
{
    if (!messenger) {
        co_return std::nullopt;
    }
    try {
        const QCborValue answer = co_await messenger->call(channel, method);
        if (answer.isString()) {
            co_return answer.toString();
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

} // namespace ledger
