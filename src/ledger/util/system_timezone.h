#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace ledger {

// The system's time-zone name (an IANA name such as "Europe/Berlin"), asked of
// the host program over the app's own channel.
class SystemTimezone
{
public:
    static inline const QString channel = QStringLiteral("ledgerwick_tally/system_timezone");
    static inline const QString method = QStringLiteral("getSystemTimeZone");

    // The host's answer, or nothing on any failure (no handler, an error
    // answer, an answer that is not text). Never throws.
    static QCoro::Task<std::optional<QString>> getTimeZone(vellum::Messenger *messenger);
};

} // namespace ledger
