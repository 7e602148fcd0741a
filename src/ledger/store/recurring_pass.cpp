/*
 * Adds the missing occurrences of each account's recurring entries up to today, straight into the
 * account's state, and returns how many it added. For an account with templates it first indexes
 * the days already covered by plain entries, then steps each template through the calendar and
 * fills the free days. Entries it adds are plain ones, so the next run finds them in that index
 * and does not add them again.
 */
#include "ledger/store/recurring_pass.h"

#include "ledger/records/account_state.h"
#include "ledger/util/id_source.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <charconv>

namespace ledger {

namespace {

// The shortest text that reads back as the same double, always with a
// fraction or exponent: 12 gives "12.0", 12.5 gives "12.5".
QString amountText(double amount)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, amount);
    std::string text(buffer, result.ptr);
    // The "n" catches "nan" and "inf", which must not get a fraction; 1e+30 keeps its exponent
    // form.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return QString::fromStdString(text);
}

QString duplicateKey(const TransactionEntry &entry)
{
    return transactionCategoryName(entry.category()) + QLatin1Char('|') + entry.title() +
           QLatin1Char('|') + amountText(entry.amount());
}

// FNV-1a over the UTF-8 text, then a finaliser that spreads every bit.
quint64 mixedHash(const QByteArray &text)
{
    quint64 h = 14695981039346656037ULL;
    for (const char c : text) {
        // Plain char may be signed: without the cast, a byte above 127 would be sign-extended and
        // the hash would differ between platforms.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

} // namespace

QString RecurringPass::occurrenceId(const QString &templateId, QDate day)
{
    // The id depends on the template and the day alone, so separate runs give the same occurrence
    // the same id; template "7" on 5 March 2024 hashes "7|2024-03-05".
    const QByteArray key = templateId.toUtf8() + '|' + day.toString(Qt::ISODate).toLatin1();
    const auto offset = static_cast<qint64>(mixedHash(key) % quint64(occurrenceIdSpan));
    return QString::number(firstOccurrenceId + offset);
}

// Dates are calendar days in local time; an occurrence is stored as the local
// midnight of its day, so days step by the calendar, not by 24 hours, across
// daylight-saving changes.
QDate RecurringPass::localDate(const DateTime &time)
{
    return time.toLocal().date();
}

int RecurringPass::applyDue(const QList<Account> &accounts, QDate today)
{
    int generated = 0;
    for (const Account &account : accounts) {
        if (generated >= maxGeneratedPerRun) {
            break;
        }
        const std::shared_ptr<AccountState> state = account.state();
        // A copy of the list, so the entries prepended below do not disturb the loops over it.
        const QList<TransactionEntry> entries = state->transactions();
        QList<TransactionEntry> templates;
        for (const TransactionEntry &entry : entries) {
            if (entry.recurring()) {
                templates.append(entry);
            }
        }
        if (templates.isEmpty()) {
            continue; // nothing recurs: no index of the other entries
        }
        QHash<QString, QSet<QDate>> existing;
        QSet<QString> ids;
        ids.reserve(entries.size());
        for (const TransactionEntry &entry : entries) {
            ids.insert(entry.id());
            if (!entry.recurring()) {
                existing[duplicateKey(entry)].insert(localDate(entry.createdAt()));
            }
        }
        for (const TransactionEntry &t : std::as_const(templates)) {
            // The cap is shared by all accounts. What it cuts off is left for a later run, which
            // skips the days already filled.
            if (generated >= maxGeneratedPerRun) {
                break;
            }
            // An interval below 1 would divide by zero or step backwards.
            const qint64 interval = t.recurrenceDays() < 1 ? TransactionEntry::defaultRecurrenceDays
                                                           : t.recurrenceDays();
            const QDate start = localDate(t.createdAt());
            if (!start.isValid() || start > today) {
                continue;
            }
            // Templates with the same title, category and amount share this set, so a day filled
            // for one is skipped for the other.
            QSet<QDate> &dates = existing[duplicateKey(t)];
            dates.insert(start);
            // From 1 March to 20 March with an interval of 7, 19 / 7 gives n = 2: step 0 is
            // skipped as the template's own day, and 8 and 15 March are filled.
            const qint64 n = std::min(start.daysTo(today) / interval, maxIntervalsPerTemplate);
            for (qint64 l = 0; l <= n && generated < maxGeneratedPerRun; ++l) {
                const QDate d = start.addDays(l * interval);
                if (d > today) {
                    break;
                }
                if (dates.contains(d)) {
                    continue;
                }
                QString id = occurrenceId(t.id(), d);
                // The id can be taken while the day is free, for instance by a hash collision.
                if (ids.contains(id)) {
                    id = nextId();
                }
                ids.insert(id);
                state->prependEntry(TransactionEntry(
                    id, t.category(), t.amount(), t.title(), t.note(), DateTime::startOfLocalDay(d),
                    DateTime::now(), false, TransactionEntry::defaultRecurrenceDays));
                dates.insert(d);
                ++generated;
            }
        }
    }
    return generated;
}

} // namespace ledger
