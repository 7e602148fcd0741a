#pragma once

#include "ledger/util/date_time.h"

#include <QString>

namespace ledger {

// A single day as people read it in the ledger: "MMM. d, yyyy" in US English
// ("Jan. 5, 2025", "May. 1, 2026"). The value's own calendar fields are used;
// the time of day is ignored.
[[nodiscard]] QString formatLogDate(const DateTime &dateTime);
[[nodiscard]] QString formatLogDate(QDate date);

} // namespace ledger
