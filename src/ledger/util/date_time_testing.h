#pragma once

// DateTime's test hook; included by date_time.cpp and by tests and tools
// only.

#include <QtGlobal>
#include <functional>

namespace ledger {

// Replaces the process clock that DateTime::now() and currentMicroseconds()
// read (microseconds since the epoch); an empty function restores the system
// clock.
void setClockForTesting(std::function<qint64()> clock);

} // namespace ledger
