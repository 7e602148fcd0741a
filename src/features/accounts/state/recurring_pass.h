// Due recurring entries: every occurrence of a recurring template that is due
// by a given day becomes an ordinary entry, never twice for one day.
#pragma once

#include "features/accounts/state/account.h"
#include "shared/utils/date_time.h"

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

    // Adds every occurrence due by `today` to the accounts' states, in list
    // order, through AccountState::addTransaction; an occurrence is the local
    // midnight of its day. Returns how many entries were made. Waits for
    // nothing and saves nothing.
    static int applyDue(const QList<Account> &accounts, QDate today);
};

} // namespace ledger
