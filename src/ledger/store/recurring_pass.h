// Due recurring entries: every occurrence of a recurring template that is due
// by a given day becomes an ordinary entry, never twice for one day.
#pragma once

#include "ledger/records/account.h"
#include "ledger/util/date_time.h"

#include <QDate>
#include <QList>

namespace ledger {

class RecurringPass
{
public:
    // At most this many entries are made in one run, all accounts together.
    static constexpr int maxGeneratedPerRun = 2000;
    // A template is followed this many intervals from its own date at most.
    static constexpr qint64 maxIntervalsPerTemplate = 365;

    RecurringPass() = delete;

    // The calendar day of a time in local time.
    [[nodiscard]] static QDate localDate(const DateTime &time);

    // The id of a template's occurrence on a day: the same on every device
    // that makes it (whatever its time zone, for the same calendar day), so
    // that two devices making one occurrence merge into one entry. Decimal
    // text as every id, taken from a range far beyond any clock's
    // microseconds, so it never meets the id of an entry made by hand.
    [[nodiscard]] static QString occurrenceId(const QString &templateId, QDate day);
    // Occurrence ids lie in [firstOccurrenceId, firstOccurrenceId + occurrenceIdSpan).
    static constexpr qint64 firstOccurrenceId = 4'000'000'000'000'000'000LL;
    static constexpr qint64 occurrenceIdSpan = 4'000'000'000'000'000'000LL;

    // Adds every occurrence due by `today` to the accounts' states, in list
    // order, at the front of each list; an occurrence is the local midnight
    // of its day, with its occurrenceId (a fresh id when the account already
    // holds an entry with that one, such as an occurrence edited since). Returns how many entries
    // were made. Waits for nothing and saves nothing.
    static int applyDue(const QList<Account> &accounts, QDate today);
};

} // namespace ledger
