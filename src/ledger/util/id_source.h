#pragma once

#include <QString>

namespace ledger {

// Ids of new entries and accounts: the decimal text of the current time in
// microseconds since the epoch, but never less than one more than the last id
// handed out in this process. Records made within one clock tick (a due
// recurring run adds many in a loop) therefore still get distinct ids.
[[nodiscard]] qint64 nextIdMicroseconds();
[[nodiscard]] QString nextId();

} // namespace ledger
