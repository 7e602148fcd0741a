// The per-account daily-reminder switches in "appBox": one boolean per
// account under "daily_reminders_enabled:" + the account id, on when
// missing. The daily reminders are one set for the whole app, wanted while
// any account that the store holds has its switch on: a flag left behind by
// a deleted account never counts.
#pragma once

#include "ledger/util/stored_keys.h"

#include <QSet>
#include <QString>

namespace ledger {

class LedgerBoxes;

class DailyReminderFlags
{
public:
    static inline const QString &keyPrefix = storedKeys::dailyRemindersPrefix;

    // How a stored value that is not a boolean is taken.
    enum class Reading
    {
        Strict,  // it is an error (StateError), wherever it comes
        Lenient, // it counts as off
    };

    DailyReminderFlags() = delete;

    [[nodiscard]] static QString keyFor(const QString &accountId);

    // Walks the flags in "appBox" in key order and answers whether one of
    // the given accounts has its flag on. Throws what the boxes throw (a
    // closed box).
    [[nodiscard]] static bool anyOn(const LedgerBoxes &boxes, const QSet<QString> &accountIds,
                                    Reading reading);

    // Removes the account's flag (an account being deleted).
    static void forget(LedgerBoxes &boxes, const QString &accountId);
};

} // namespace ledger
