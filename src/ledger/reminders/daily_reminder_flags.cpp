/*
 * Finds and removes per-account switches in the shared app box by scanning or building prefixed
 * keys. The box must be open before the scan.
 */
#include "ledger/reminders/daily_reminder_flags.h"

#include "ledger/storage/ledger_boxes.h"
#include "ledger/util/errors.h"

namespace ledger {

QString DailyReminderFlags::keyFor(const QString &accountId)
{
    return keyPrefix + accountId;
}

// An account without a stored flag adds nothing to the answer, so
// AccountReminders::ensureDailyWired writes the missing ones as true before asking.
bool DailyReminderFlags::anyOn(const LedgerBoxes &boxes, const QSet<QString> &accountIds,
                               Reading reading)
{
    const QString &box = LedgerBoxes::appBox;
    const QStringList keys = boxes.keys(box);
    bool on = false;
    for (const QString &key : keys) {
        // The rest of the key after the prefix is the account id, the reverse of keyFor; flags of
        // accounts not given are skipped unread, even damaged ones.
        if (!key.startsWith(keyPrefix) || !accountIds.contains(key.mid(keyPrefix.size()))) {
            continue;
        }
        const BoxRead value = boxes.get(box, key);
        if (value.kind == BoxRead::Kind::Bool) {
            on = on || value.flag;
            // Read strictly, every switch is looked at: a damaged one fails
            // the whole reading even after one that is on.
            if (on && reading == Reading::Lenient) {
                return true;
            }
        } else if (value.kind != BoxRead::Kind::Absent && reading == Reading::Strict) {
            throw StateError(QStringLiteral("%1 is not a boolean").arg(key));
        }
    }
    return on;
}

void DailyReminderFlags::forget(LedgerBoxes &boxes, const QString &accountId)
{
    const QString &box = LedgerBoxes::appBox;
    const QString key = keyFor(accountId);
    if (boxes.containsKey(box, key)) {
        boxes.remove(box, key);
    }
}

} // namespace ledger
