/*
 * Holds the entries, tombstones and settings of one account and writes them as JSON.
 * m_transactions and m_idHashes run in parallel, so whatever adds, removes or reorders entries
 * must do the same to both. Edits end in notifyChanged, while loading goes through
 * keepSurvivorsSorted, which filters by the tombstones, sorts and rebuilds the hashes. For text
 * output the state is first copied into a snapshot, whose methods then build the text without
 * touching the live state. Tombstones must therefore be in place before entries are loaded.
 */
#include "ledger/records/account_state.h"

#include "ledger/theme/color_scheme.h"
#include "ledger/util/errors.h"
#include "ledger/util/id_source.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <vector>

namespace ledger {

void sortNewestFirst(QList<TransactionEntry> &entries)
{
    // Strict on purpose: two entries with equal times are not newer than each other, which the
    // sort requires and which keeps them in their present order.
    const auto newer = [](const TransactionEntry &a, const TransactionEntry &b) {
        return a.createdAt().isAfter(b.createdAt());
    };
    // A stored list comes in this order already; a stable sort would leave
    // it as it is.
    if (std::is_sorted(entries.cbegin(), entries.cend(), newer)) {
        return;
    }
    // The non-const begin() detaches a shared list, so that copy is made only when the order
    // really has to change.
    std::stable_sort(entries.begin(), entries.end(), newer);
}

AccountState::AccountState(quint32 seedColor, bool isDarkMode, double savingsTarget,
                           DateTime settingsUpdatedAt, QObject *parent)
    : QObject(parent)
    , m_seedColor(seedColor)
    , m_isDarkMode(isDarkMode)
    , m_savingsTarget(savingsTarget)
    , m_settingsUpdatedAt(settingsUpdatedAt)
{
}

AccountState::~AccountState() = default;

QList<TransactionEntry> AccountState::transactions() const
{
    return m_transactions;
}

// A matching hash is only a hint, since two ids can share one; the id itself decides. from must
// not be negative, and a from equal to the size gives -1.
qsizetype AccountState::indexOfId(const QString &id, qsizetype from) const
{
    Q_ASSERT(m_idHashes.size() == m_transactions.size());
    const size_t hash = idHash(id);
    for (qsizetype i = from; i < m_idHashes.size(); ++i) {
        if (m_idHashes.at(i) == hash && m_transactions.at(i).id() == id) {
            return i;
        }
    }
    return -1;
}

std::optional<TransactionEntry> AccountState::entryById(const QString &id) const
{
    const qsizetype at = indexOfId(id, 0);
    if (at < 0) {
        return std::nullopt;
    }
    return m_transactions.at(at);
}

void AccountState::notifyChanged()
{
    emit changed();
    // Calling an empty std::function would throw, and a state has no callback until one is set.
    if (m_onChanged) {
        m_onChanged();
    }
}

// The entry goes to the front even when createdAt lies in the past, so the list can be out of time
// order until the next load sorts it. The clock is read once, so without a given createdAt both
// times of the entry are equal.
QString AccountState::addTransaction(TransactionCategory category, double amount,
                                     const QString &title, const QString &note,
                                     std::optional<DateTime> createdAt, bool recurring,
                                     qint64 recurrenceDays)
{
    const DateTime now = DateTime::now();
    const QString id = nextId();
    m_transactions.prepend(TransactionEntry(id, category, amount, title, note,
                                            createdAt.value_or(now), now, recurring,
                                            recurrenceDays));
    m_idHashes.prepend(idHash(id));
    notifyChanged();
    return id;
}

void AccountState::prependEntry(TransactionEntry entry)
{
    // The hash is taken first because the next statement moves the entry away.
    m_idHashes.prepend(idHash(entry.id()));
    m_transactions.prepend(std::move(entry));
    notifyChanged();
}

void AccountState::updateTransaction(const QString &id, TransactionCategory category, double amount,
                                     const QString &title, const QString &note,
                                     const DateTime &createdAt, bool recurring,
                                     qint64 recurrenceDays)
{
    const qsizetype at = indexOfId(id, 0);
    if (at < 0) {
        return;
    }
    // The id stays the same, so its hash stays valid and m_idHashes needs no change. The entry
    // also keeps its place when createdAt changes; nothing is sorted here.
    m_transactions[at] = TransactionEntry(id, category, amount, title, note, createdAt,
                                          DateTime::now(), recurring, recurrenceDays);
    notifyChanged();
}

void AccountState::deleteTransaction(const QString &id)
{
    // After a removal the next entry slides into the same index, so the search resumes at that
    // index and not one further. With ids a, a, b, deleting a removes index 0 twice and then finds
    // nothing.
    for (qsizetype at = indexOfId(id, 0); at >= 0; at = indexOfId(id, at)) {
        m_transactions.removeAt(at);
        m_idHashes.removeAt(at);
    }
    // The tombstone outlives the entry: later loads ask it whether a copy of the entry coming in
    // again is to be dropped.
    m_deletedTransactions.set(id, DateTime::now().toIsoString());
    notifyChanged();
}

void AccountState::setDarkMode(bool value)
{
    // Setting the same value must not renew the settings time, because mergeSettingsFrom lets the
    // later time win and would then prefer settings nobody changed.
    if (value == m_isDarkMode) {
        return;
    }
    m_isDarkMode = value;
    m_settingsUpdatedAt = DateTime::now();
    notifyChanged();
}

void AccountState::setSeedColor(quint32 argb)
{
    if (argb == m_seedColor) {
        return;
    }
    m_seedColor = argb;
    m_settingsUpdatedAt = DateTime::now();
    notifyChanged();
}

// The settings are taken as a block, not one by one, and on equal times this state keeps its own.
// The other state's time is taken over instead of the present one, so merging the same state again
// does nothing.
void AccountState::mergeSettingsFrom(const AccountState &other)
{
    if (!other.m_settingsUpdatedAt.isAfter(m_settingsUpdatedAt)) {
        return;
    }
    m_seedColor = other.m_seedColor;
    m_isDarkMode = other.m_isDarkMode;
    m_savingsTarget = other.m_savingsTarget;
    m_settingsUpdatedAt = other.m_settingsUpdatedAt;
    notifyChanged();
}

// Entries already in the list stay there even if a new tombstone covers them; they go when
// loadTransactions next filters.
void AccountState::absorbDeletedTombstones(const Tombstones &incoming)
{
    m_deletedTransactions.absorb(incoming);
}

// entries must not be m_transactions itself, which is emptied before entries is read.
void AccountState::keepSurvivorsSorted(const QList<TransactionEntry> &entries)
{
    m_transactions.clear();
    m_transactions.reserve(entries.size());
    for (const auto &entry : entries) {
        if (!m_deletedTransactions.deletes(entry.id(), entry.updatedAt())) {
            m_transactions.append(entry);
        }
    }
    sortNewestFirst(m_transactions);
    // The hashes are built only after the sort, since each has to stand at the index of its entry.
    m_idHashes.clear();
    m_idHashes.reserve(m_transactions.size());
    for (const TransactionEntry &entry : std::as_const(m_transactions)) {
        m_idHashes.append(idHash(entry.id()));
    }
    // New entries go to the front: room for them is made here, where a load
    // runs (on a worker), rather than by the first edit on the UI thread.
    if (!m_transactions.isEmpty()) {
        // The content ends up unchanged: a, b becomes a, a, b and then a, b again. What remains is
        // the free room at the front of both lists.
        m_transactions.prepend(m_transactions.constFirst());
        m_transactions.removeFirst();
        m_idHashes.prepend(m_idHashes.constFirst());
        m_idHashes.removeFirst();
    }
}

void AccountState::loadTransactions(const QList<TransactionEntry> &entries)
{
    keepSurvivorsSorted(entries);
    // Emits the signal directly instead of using notifyChanged, so a load does not set off the
    // save that the accounts store hangs on the callback.
    emit changed();
}

ColorScheme AccountState::theme() const
{
    // Goes through the virtual getters rather than the fields, so a subclass that overrides them
    // gets a matching theme.
    const bool dark = isDarkMode();
    ColorScheme scheme = ColorScheme::fromSeed(seedColor(), dark);
    scheme.background = dark ? 0xFF000000u : 0xFFFFFFFFu;
    return scheme;
}

void AccountState::dispose()
{
    // Only the signal's connections go. The onChanged callback stays set and still runs on later
    // changes.
    disconnect(this, &AccountState::changed, nullptr, nullptr);
}

AccountStateSnapshot AccountState::snapshot() const
{
    AccountStateSnapshot s;
    // The lists share their data with the state until one side changes; a later edit detaches the
    // state's list and leaves this copy alone.
    s.transactions = transactions();
    s.deletedTransactions = m_deletedTransactions;
    s.seedColor = m_seedColor;
    s.isDarkMode = isDarkMode();
    s.savingsTarget = m_savingsTarget;
    s.settingsUpdatedAt = m_settingsUpdatedAt;
    return s;
}

std::string AccountState::transactionsJsonText() const
{
    return snapshot().transactionsJsonText();
}

std::string AccountState::jsonTextWith(const std::string &transactionsText) const
{
    return snapshot().jsonTextWith(transactionsText);
}

std::string AccountStateSnapshot::transactionsJsonText() const
{
    std::string out;
    appendTransactionsJsonText(out);
    return out;
}

// Works in two passes: the first measures each part, then the buffer is resized once, and the
// second copies the texts to places already worked out. Text already in out is kept in front. An
// empty list gives [].
void AccountStateSnapshot::appendTransactionsJsonText(std::string &out) const
{
    // Each entry's text is made once and kept with the entry: an edit
    // encodes only the entries it made. The texts lie apart in memory, so a
    // long list is measured and copied in parts on several threads, each
    // into its own place in the buffer.
    const qsizetype count = transactions.size();
    constexpr qsizetype partMin = 16384;
    // 10 entries give 0, raised to 1 part, which runs wholly on the calling thread; 40000 give 2
    // parts; from 65536 on it stays at 4.
    const int parts = int(std::clamp<qsizetype>(count / partMin, 1, 4));
    // Multiplying before dividing leaves no gap or overlap: 49153 entries in 3 parts start at 0,
    // 16384 and 32768, and firstOf(3) is 49153.
    const auto firstOf = [&](int part) { return count * part / parts; };
    // Runs work once for each part, part 0 on the calling thread and the others on threads of
    // their own. All of them are waited for even after a failure, because they use this call's
    // local variables and buffer. Only then is the first failure, in part order, thrown again.
    const auto inParts = [&](const std::function<void(int)> &work) {
        std::vector<std::future<void>> others;
        others.reserve(std::size_t(parts - 1));
        for (int part = 1; part < parts; ++part) {
            others.push_back(std::async(std::launch::async, work, part));
        }
        std::exception_ptr failed;
        try {
            work(0);
        } catch (...) {
            failed = std::current_exception();
        }
        for (std::future<void> &other : others) {
            try {
                other.get();
            } catch (...) {
                failed = failed ? failed : std::current_exception();
            }
        }
        if (failed) {
            std::rethrow_exception(failed);
        }
    };
    // A part's bytes: its entries' texts, each after a comma but the first.
    std::vector<std::size_t> partLength(std::size_t(parts), 0);
    // Each part writes just its own element of partLength, so the threads need no lock. The comma
    // is counted here exactly as the second pass writes it; if the two differed, parts would
    // overlap or leave gaps.
    inParts([&](int part) {
        std::size_t length = 0;
        for (qsizetype i = firstOf(part); i < firstOf(part + 1); ++i) {
            length += transactions.at(i).jsonText().size() + (i > 0 ? 1 : 0);
        }
        partLength.at(std::size_t(part)) = length;
    });
    std::vector<std::size_t> partStart(std::size_t(parts), 0);
    // Starts at 1 for the opening bracket. If out holds 5 bytes and two entries have 10 and 20,
    // the single part is 31 long and starts at 6, length becomes 32, out grows to 38, and the
    // brackets stand at 5 and 37.
    std::size_t length = 1;
    for (int part = 0; part < parts; ++part) {
        partStart.at(std::size_t(part)) = out.size() + length;
        length += partLength.at(std::size_t(part));
    }
    const std::size_t begin = out.size();
    out.resize(begin + length + 1);
    out[begin] = '[';
    out[begin + length] = ']';
    // Taken after the resize, which may move the buffer. out must not grow again while the parts
    // write through this pointer.
    char *const text = out.data();
    inParts([&](int part) {
        char *to = text + partStart.at(std::size_t(part));
        for (qsizetype i = firstOf(part); i < firstOf(part + 1); ++i) {
            // Tests the index in the whole list, not in the part, so a later part begins with the
            // comma that joins it to the one before.
            if (i > 0) {
                *to++ = ',';
            }
            const std::string &entry = transactions.at(i).jsonText();
            std::memcpy(to, entry.data(), entry.size());
            to += entry.size();
        }
    });
}

namespace {

// "deletedTransactions" to "settingsUpdatedAt", the members written after the
// entry list.
Json membersAfterTransactions(const AccountStateSnapshot &s)
{
    // The tree and both text writers take these members from here, so they agree. A member added
    // here also has to be read in AccountState::fromJson.
    Json object = Json::object();
    object["deletedTransactions"] = s.deletedTransactions.toJson();
    object["seedColor"] = static_cast<std::uint32_t>(s.seedColor);
    object["isDarkMode"] = s.isDarkMode;
    object["savingsTarget"] = s.savingsTarget;
    object["settingsUpdatedAt"] = s.settingsUpdatedAt.toIsoUtf8();
    return object;
}

} // namespace

std::string AccountStateSnapshot::jsonTextWith(const std::string &transactionsText) const
{
    // The state's JSON with "transactions" first: its members after the list
    // are written by Json and joined on.
    const std::string rest = membersAfterTransactions(*this).dump();
    std::string out;
    // The opening text takes 16 bytes, and the added comma makes up for the brace dropped from
    // rest, so 20 spare bytes are enough to avoid a second allocation.
    out.reserve(transactionsText.size() + rest.size() + 20);
    out += R"({"transactions":)";
    out += transactionsText;
    // More than 2 bytes means more than {}. Copying from index 1 skips the opening brace of rest
    // and brings its closing brace along, which ends the whole object.
    if (rest.size() > 2) {
        out += ',';
        out.append(rest, 1);
    } else {
        out += '}';
    }
    return out;
}

// Positions are given as offsets, not pointers, because out can move in memory as it grows. The
// range includes the list's brackets.
void AccountStateSnapshot::appendJsonText(std::string &out, std::size_t *entriesBegin,
                                          std::size_t *entriesEnd) const
{
    const std::string rest = membersAfterTransactions(*this).dump();
    out += R"({"transactions":)";
    *entriesBegin = out.size();
    appendTransactionsJsonText(out);
    *entriesEnd = out.size();
    if (rest.size() > 2) {
        out += ',';
        out.append(rest, 1);
    } else {
        out += '}';
    }
}

Json AccountState::toJson() const
{
    Json list = Json::array();
    for (const auto &entry : transactions()) {
        list.push_back(entry.toJson());
    }
    Json object = Json::object();
    object["transactions"] = std::move(list);
    Json rest = membersAfterTransactions(snapshot());
    for (auto it = rest.begin(); it != rest.end(); ++it) {
        object[it.key()] = std::move(*it);
    }
    return object;
}

quint32 AccountState::parseSeedColor(const Json &value)
{
    std::optional<qint64> number;
    if (value.is_string()) {
        const QString text = json::qstring(value.get_ref<const std::string &>()).trimmed();
        if (text.startsWith(u"0x")) {
            // Hex digits only: no second sign or white space after the prefix.
            const std::string digits = text.mid(2).toStdString();
            // A bare "0x" also fails here and leaves number empty, which gives the default colour.
            if (!digits.empty() && digits.find_first_of("+- \t\r\n") == std::string::npos) {
                number = json::parseInteger(digits, 16);
            }
        } else {
            number = json::parseInteger(text.toStdString());
        }
    } else {
        number = json::numberAsInt64(value);
    }
    // Going through quint64 keeps the low 32 bits, also of a negative number: -1 becomes
    // 0xFFFFFFFF.
    return number ? static_cast<quint32>(static_cast<quint64>(*number)) : defaultSeedColor;
}

double AccountState::parseSavingsTarget(const Json &value)
{
    if (value.is_string()) {
        return json::parseDecimal(value.get_ref<const std::string &>())
            .value_or(defaultSavingsTarget);
    }
    return json::numberAsDouble(value).value_or(defaultSavingsTarget);
}

// Account::fromJson reads the account's own updatedAt through this as well, so a change here
// affects both times.
DateTime AccountState::parseSettingsUpdatedAt(const Json &value)
{
    return parseTimeValue(value);
}

// Settings that cannot be read fall back to defaults, but a malformed entry list throws, and then
// no state is returned at all.
std::shared_ptr<AccountState> AccountState::fromJson(const Json &map)
{
    if (!map.is_object()) {
        throw TypeError(QStringLiteral("Account state must be an object"));
    }
    const Json &darkMode = json::member(map, "isDarkMode");
    auto state = std::make_shared<AccountState>(
        parseSeedColor(json::member(map, "seedColor")),
        darkMode.is_boolean() && darkMode.get<bool>(),
        parseSavingsTarget(json::member(map, "savingsTarget")),
        parseSettingsUpdatedAt(json::member(map, "settingsUpdatedAt")));
    // Has to come before keepSurvivorsSorted below, which would otherwise filter against an empty
    // set and let deleted entries back in.
    state->m_deletedTransactions = Tombstones::fromJson(json::member(map, "deletedTransactions"));

    const Json &list = json::member(map, "transactions");
    QList<TransactionEntry> entries;
    // A null list is accepted and leaves the state without entries.
    if (!list.is_null()) {
        if (!list.is_array()) {
            throw TypeError(QStringLiteral("\"transactions\" must be a list, not %1")
                                .arg(QLatin1String(list.type_name())));
        }
        entries.reserve(qsizetype(list.size()));
        for (const auto &element : list) {
            if (!element.is_object()) {
                throw TypeError(QStringLiteral("An entry must be an object, not %1")
                                    .arg(QLatin1String(element.type_name())));
            }
            entries.append(TransactionEntry::fromJson(element));
        }
    }
    state->keepSurvivorsSorted(entries);
    return state;
}

} // namespace ledger
