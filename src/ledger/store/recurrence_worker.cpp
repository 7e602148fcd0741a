#include "ledger/store/recurrence_worker.h"

#include "ledger/records/account.h"
#include "ledger/records/account_state.h"
#include "ledger/storage/accounts_crypto.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/storage/stored_copies.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/errors.h"
#include "ledger/util/json.h"
#include "plugins/protected_storage.h"

#include <QHash>
#include <QSet>
#include <bit>

namespace ledger {

namespace {

constexpr int maxGeneratedPerRun = 2000;
constexpr qint64 maxIntervalsPerTemplate = 365;

const QString &appBox = LedgerBoxes::appBox;
const QString &transactionsBox = LedgerBoxes::transactionsBox;

// Same title, exactly the same amount and the same category.
QString sameEntryKey(const TransactionEntry &entry)
{
    return QString::number(int(entry.category())) + QLatin1Char('|') +
           QString::number(std::bit_cast<quint64>(entry.amount()), 16) + QLatin1Char('|') +
           entry.title();
}

// Adds the due occurrences of one account's templates; returns how many.
int generateFor(const Account &account, const QDate &today, int budget)
{
    const std::shared_ptr<AccountState> state = account.state();
    const QList<TransactionEntry> entries = state->transactions();
    QHash<QString, QSet<QDate>> taken;
    for (const TransactionEntry &entry : entries) {
        if (!entry.recurring()) {
            taken[sameEntryKey(entry)].insert(entry.createdAt().toLocal().date());
        }
    }
    int added = 0;
    for (const TransactionEntry &t : entries) {
        if (!t.recurring()) {
            continue;
        }
        const qint64 interval =
            t.recurrenceDays() < 1 ? TransactionEntry::defaultRecurrenceDays : t.recurrenceDays();
        const QDate start = t.createdAt().toLocal().date();
        if (!start.isValid() || start >= today) {
            continue;
        }
        QSet<QDate> &dates = taken[sameEntryKey(t)];
        const qint64 n = std::min(start.daysTo(today) / interval, maxIntervalsPerTemplate);
        // Step 0 is the template's own day, which it stands for itself.
        for (qint64 l = 1; l <= n; ++l) {
            if (added >= budget) {
                return added;
            }
            // Calendar days: each occurrence is the local midnight of its day.
            const QDate d = start.addDays(l * interval);
            if (dates.contains(d)) {
                continue;
            }
            state->addTransaction(t.category(), t.amount(), t.title(), t.note(),
                                  DateTime::startOfLocalDay(d), false);
            dates.insert(d);
            ++added;
        }
    }
    return added;
}

RecurrenceWorkResult failed(QString why)
{
    return {false, 0, std::move(why)};
}

QByteArray deviceKeyFrom(const QString &keyText)
{
    const QByteArray key = CryptoUtils::fromBase64(keyText, "device key");
    if (key.size() != AccountsCrypto::keyLength) {
        throw ArgumentError(QStringLiteral("The device key is not 32 bytes long"));
    }
    return key;
}

// The accounts of the stored list's opened text.
QList<Account> readAccounts(const std::string &plaintext)
{
    const Json list = json::parse(std::string_view(plaintext));
    if (!list.is_array()) {
        throw FormatError(QStringLiteral("The stored accounts are not a list"));
    }
    QList<Account> accounts;
    for (const Json &item : list) {
        if (!item.is_object()) {
            throw FormatError(QStringLiteral("A stored account is not an object"));
        }
        accounts.append(Account::fromJson(item));
    }
    return accounts;
}

// Adds the due occurrences of every account, at most maxGeneratedPerRun in
// all; returns how many.
int generateAll(const QList<Account> &accounts, const QDate &today)
{
    int added = 0;
    for (const Account &account : std::as_const(accounts)) {
        if (added >= maxGeneratedPerRun) {
            break;
        }
        added += generateFor(account, today, maxGeneratedPerRun - added);
    }
    return added;
}

// Writes the accounts back, sealed: the list to both copies, each with its
// mark, then each account's entries (those failing are left as they were).
void writeBack(LedgerPreferences &prefs, LedgerBoxes &boxes, const QList<Account> &accounts,
               const QByteArray &key, qint64 highestCount)
{
    Json out = Json::array();
    for (const Account &account : std::as_const(accounts)) {
        out.push_back(account.toJson());
    }
    const QByteArray envelope = AccountsCrypto::encrypt(key, json::dump(out)).toUtf8();
    // Both copies, each with its mark: the load takes the newer one, so a
    // copy this run could not write is not read over the other.
    const std::optional<QString> iv = envelopeIv(envelope.toStdString());
    const QByteArray mark = SaveMark{highestCount + 1, iv.value_or(QString())}.toText();
    const LedgerPreferences::BatchResult written = prefs.setStringsUtf8(
        {{AccountsStore::accountsKey, envelope}, {storedKeys::accountsSaveMark, mark}});
    if (written.error) {
        std::rethrow_exception(written.error);
    }
    writeBoxCopy(boxes, envelope, mark, std::nullopt);
    try {
        for (const Account &account : std::as_const(accounts)) {
            Json entries = Json::array();
            for (const TransactionEntry &entry : account.state()->transactions()) {
                entries.push_back(entry.toJson());
            }
            boxes.putAll(transactionsBox, {{AccountsStore::transactionsKeyPrefix + account.id(),
                                            AccountsCrypto::encrypt(key, json::dump(entries))}});
        }
    } catch (...) {
    }
}

} // namespace

QCoro::Task<RecurrenceWorkResult> runRecurrenceWork(RecurrenceWorkServices services)
{
    if (AccountsStore::liveStoreCount() > 0) {
        co_return failed(QStringLiteral("The accounts store is running in this process"));
    }
    if (!services.preferences || !services.protectedStorage || !services.boxes) {
        co_return failed(QStringLiteral("The worker is missing a storage service"));
    }
    LedgerBoxes &boxes = *services.boxes;
    LedgerPreferences &prefs = *services.preferences;

    // The boxes' locks first: while the app holds them nothing here is read or
    // written, so neither side can write over the other's changes.
    const bool appBoxWasOpen = boxes.isBoxOpen(appBox);
    const bool transactionsWasOpen = boxes.isBoxOpen(transactionsBox);
    auto closeOurs = [&] {
        try {
            if (!transactionsWasOpen && boxes.isBoxOpen(transactionsBox)) {
                boxes.closeBox(transactionsBox);
            }
            if (!appBoxWasOpen && boxes.isBoxOpen(appBox)) {
                boxes.closeBox(appBox);
            }
        } catch (...) {
        }
    };
    try {
        boxes.openBox(appBox);
        boxes.openBox(transactionsBox);
    } catch (...) {
        const QString why = errorText(std::current_exception());
        closeOurs();
        co_return failed(QStringLiteral("Cannot open the boxes: ") + why);
    }

    RecurrenceWorkResult result;
    try {
        // 1. Is there a stored list at all?
        if (!prefs.containsKey(AccountsStore::accountsKey) &&
            !boxes.containsKey(appBox, AccountsStore::accountsKey)) {
            closeOurs();
            co_return result;
        }

        // 2. The device key. Without it nothing is generated: the store seals
        //    everything it writes, and so does the worker.
        const std::optional<QString> keyText =
            co_await services.protectedStorage->read(AccountsStore::encryptionKeyName);
        if (!keyText) {
            closeOurs();
            co_return failed(QStringLiteral("No device key"));
        }
        const QByteArray key = deviceKeyFrom(*keyText);

        // The newest copy that opens, as the store's load takes it.
        const OpenedCopy opened = openNewestCopy(prefs, &boxes, true, key);
        if (!opened.present) {
            closeOurs();
            co_return result;
        }
        const QList<Account> accounts = readAccounts(opened.plaintext);

        // 3. Generate.
        const DateTime now = services.clock ? services.clock() : DateTime::now();
        const QDate today = now.toLocal().date();
        result.added = generateAll(accounts, today);
        if (result.added == 0) {
            closeOurs();
            co_return result;
        }

        // 4. Write back, sealed.
        writeBack(prefs, boxes, accounts, key, opened.highestCount);
    } catch (...) {
        result = failed(errorText(std::current_exception()));
    }
    closeOurs();
    co_return result;
}

QCoro::Task<bool> performRecurrenceWork(RecurrenceWorkServices services)
{
    const RecurrenceWorkResult result = co_await runRecurrenceWork(std::move(services));
    co_return result.ok;
}

} // namespace ledger
