#pragma once

#include "ledger/util/date_time.h"

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace plugins {
class ProtectedStorage;
}

namespace ledger {

class LedgerBoxes;
class LedgerPreferences;

// What the headless worker reads and writes: the same places as the store.
struct RecurrenceWorkServices
{
    std::shared_ptr<plugins::ProtectedStorage> protectedStorage;
    std::shared_ptr<LedgerPreferences> preferences;
    // Opening "appBox" and "transactions" takes their locks, which a running
    // app holds: the worker then leaves everything as it is.
    std::shared_ptr<LedgerBoxes> boxes;
    // Local now; the process clock when empty.
    std::function<DateTime()> clock;
};

struct RecurrenceWorkResult
{
    // False when the work could not be done (nothing was written then, or the
    // preference write failed).
    bool ok = true;
    // Entries added.
    int added = 0;
    // Why it was not done; empty when ok.
    QString failure;
};

// Adds every due occurrence of every recurring entry straight to the stored
// accounts, for the background-fetch service while the app's screens may not
// exist. Bounded like the app's own run: 365 intervals after a template's
// date, 2,000 entries per run. It does nothing when:
// - an accounts store is alive in this process (the store generates them);
// - the boxes cannot be opened (the app holds them, or they do not read);
// - there is no device key (the ledger is never written in clear).
QCoro::Task<RecurrenceWorkResult> runRecurrenceWork(RecurrenceWorkServices services);
// runRecurrenceWork's ok.
QCoro::Task<bool> performRecurrenceWork(RecurrenceWorkServices services);

} // namespace ledger
