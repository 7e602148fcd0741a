/*
 * Turns the stored account text into Account records by two routes that must agree. read() tries
 * readFast first, where simdjson parses the text and readAccount, readState and readEntry walk the
 * result from the outside in. Whenever those functions meet a value whose lenient reading they do
 * not reproduce, they throw, readFast returns nothing, and readLenient parses the whole text again
 * from the start. A change in how Account::fromJson reads a member therefore needs the same change
 * here, or a giveUp() for that case.
 */
#include "ledger/storage/stored_list_reader.h"

#include "ledger/records/transaction_entry.h"
#include "ledger/records/account_state.h"
#include "platform/json_nesting.h"
#include "ledger/util/errors.h"
#include "ledger/util/json.h"
#include "ledger/util/tombstones.h"

#include <QSet>
#include <cmath>
#include <limits>

#if LW_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace ledger {

// Stops at the first element that is not an object or that Account::fromJson refuses. The error
// goes to the caller, so no shortened list is ever returned.
QList<Account> StoredListReader::readLenient(std::string_view text)
{
    const Json list = json::parse(text);
    if (!list.is_array()) {
        throw TypeError(QStringLiteral("The stored accounts are not a list"));
    }
    QList<Account> accounts;
    accounts.reserve(qsizetype(list.size()));
    for (const Json &element : list) {
        if (!element.is_object()) {
            throw TypeError(QStringLiteral("A stored account is not a JSON object"));
        }
        accounts.append(Account::fromJson(element));
    }
    return accounts;
}

#if LW_HAVE_SIMDJSON

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Thrown inside the fast pass for anything it leaves to the lenient reader.
struct NotCanonical
{
};

// Being noreturn, it lets the callers use a value right after their check, and lets toJson end
// without a return. The exception must stay below readFast, which catches it.
[[noreturn]] void giveUp()
{
    throw NotCanonical{};
}

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Treats a missing member and a JSON null alike. Once it returns false the pointer can be
// dereferenced. Readers that must tell the two apart test for nullptr themselves.
bool isNull(const element *value)
{
    return value == nullptr || value->type() == element_type::NULL_VALUE;
}

// The members of an object by name; a repeated name is left to the lenient
// reader (whose tree keeps the last one).
template<std::size_t N> struct Members
{
    // Position i here is the index that at(i) takes, so each caller's enum must list its members
    // in the same order as these names. N must equal the number of names, as spare places would
    // hold null pointers that read() compares with.
    std::array<const char *, N> names;
    // An element is a light reference into the parser's document, not a copy of the value, so it
    // is usable only while the parser in readFast lives.
    std::array<std::optional<element>, N> values{};

    explicit Members(std::array<const char *, N> n)
        : names(n)
    {
    }

    void read(const object &o)
    {
        // Names outside the list are skipped, even repeated ones. For a listed name,
        // {"id":"a","id":"b"} fills values[0] at the first "id" and gives up at the second.
        for (const auto field : o) {
            for (std::size_t i = 0; i < N; ++i) {
                if (field.key == names[i]) {
                    if (values[i]) {
                        giveUp();
                    }
                    values[i] = field.value;
                    break;
                }
            }
        }
    }

    [[nodiscard]] const element *at(std::size_t i) const
    {
        // Null means the member was absent. A JSON null yields a pointer to a null element. The
        // pointer leads into this object and must not outlive it.
        return values[i] ? &*values[i] : nullptr;
    }
};

std::string_view stringOf(const element &value)
{
    // The view points into the parser's buffers, so text that goes into a record is copied by
    // text() first. The conversion throws simdjson_error for other kinds, hence the type checks
    // before the calls.
    return std::string_view(value);
}

// As json::numberAsInt64 on the same number.
std::optional<qint64> numberAsInt64(const element &value)
{
    switch (value.type()) {
    case element_type::INT64:
        return std::int64_t(value);
    case element_type::UINT64: {
        const std::uint64_t u = value;
        // 9223372036854775808 is one above the largest qint64. It gives no value here instead of
        // wrapping round to a negative number.
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(u);
    }
    case element_type::DOUBLE:
        return json::truncateToInt64(double(value));
    default:
        return std::nullopt;
    }
}

// As json::numberAsDouble on the same number.
std::optional<double> numberAsDouble(const element &value)
{
    double d = 0;
    switch (value.type()) {
    case element_type::INT64:
        // Integers beyond 2^53 are rounded to a double: 9007199254740993 becomes 9007199254740992.
        d = double(std::int64_t(value));
        break;
    case element_type::UINT64:
        d = double(std::uint64_t(value));
        break;
    case element_type::DOUBLE:
        d = double(value);
        // "-0" is an integer zero in the lenient reader's tree, "-0.0" a
        // negative zero: only the text tells them apart.
        if (d == 0 && std::signbit(d)) {
            giveUp();
        }
        break;
    default:
        return std::nullopt;
    }
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

// As parseTimeValue: time text, milliseconds, or the epoch for anything else.
DateTime timeValue(const element *value)
{
    if (value == nullptr) {
        return DateTime();
    }
    if (value->type() == element_type::STRING) {
        return DateTime::parseOrEpoch(text(stringOf(*value)));
    }
    // Numbers out of range, and those fromMilliseconds refuses, end as the epoch. So do null,
    // booleans, arrays and objects, which numberAsInt64 answers with nothing.
    if (const auto millis = numberAsInt64(*value)) {
        return DateTime::fromMilliseconds(*millis).value_or(DateTime());
    }
    return DateTime();
}

// As TransactionEntry::parseCreatedAt, for values other than objects (the
// timestamp objects of the cloud client are left to the lenient reader).
DateTime entryTime(const element *value)
{
    // Only entry times make this check. The account's and the settings' times call timeValue
    // directly, so an object there reads as the epoch without giving up.
    if (value != nullptr && value->type() == element_type::OBJECT) {
        giveUp();
    }
    return timeValue(value);
}

// Text or null (as empty text); anything else is the lenient reader's error.
QString textOrEmpty(const element *value)
{
    if (isNull(value)) {
        return {};
    }
    if (value->type() != element_type::STRING) {
        giveUp();
    }
    return text(stringOf(*value));
}

std::optional<QString> optionalText(const element *value)
{
    // Only a missing or null member counts as unset. An empty string comes back as a set, empty
    // text.
    if (isNull(value)) {
        return std::nullopt;
    }
    if (value->type() != element_type::STRING) {
        giveUp();
    }
    return text(stringOf(*value));
}

QString requiredText(const element *value)
{
    // Null is refused like a missing member, so what happens to an account without this text is
    // decided by the lenient reader.
    if (value == nullptr || value->type() != element_type::STRING) {
        giveUp();
    }
    return text(stringOf(*value));
}

// Any value as the tree the lenient reader builds (for the small parts read
// through the lenient functions).
Json toJson(const element &value)
{
    // Calls itself for nested values. The depth limit given to the parser in readFast also bounds
    // this recursion.
    switch (value.type()) {
    case element_type::ARRAY: {
        Json list = Json::array();
        for (const element item : simdjson::dom::array(value)) {
            list.push_back(toJson(item));
        }
        return list;
    }
    case element_type::OBJECT: {
        Json map = Json::object();
        for (const auto field : object(value)) {
            // A repeated name keeps its first place and its last value, as
            // in the parsed tree.
            map[std::string(field.key)] = toJson(field.value);
        }
        return map;
    }
    case element_type::INT64: {
        const std::int64_t v = value;
        // Keeps the number kinds of the parsed tree: 5 is stored as unsigned, -5 as signed.
        return v >= 0 ? Json(std::uint64_t(v)) : Json(v);
    }
    case element_type::UINT64:
        return Json(std::uint64_t(value));
    case element_type::DOUBLE:
        return Json(double(value));
    case element_type::STRING:
        return Json(std::string(stringOf(value)));
    case element_type::BOOL:
        return Json(bool(value));
    case element_type::NULL_VALUE:
        return Json(nullptr);
    }
    giveUp();
}

// As Tombstones::fromJson on the tree, without building the tree (its
// ordered object searches its keys on every insert). A repeated id is left
// to the lenient reader.
Tombstones readTombstones(const element &value)
{
    Tombstones marks;
    // Null or any other kind counts as no marks at all and does not give up.
    if (value.type() != element_type::OBJECT) {
        return marks;
    }
    // Without this set a repeat after a null would go unnoticed: in {"a":null,"a":"x"} the first
    // "a" leaves no mark, and only its entry here makes the second one give up.
    QSet<QString> withoutTime; // ids whose value is null: no mark, but seen
    for (const auto field : object(value)) {
        QString id = text(field.key);
        if (marks.contains(id) || withoutTime.contains(id)) {
            giveUp();
        }
        if (field.value.type() == element_type::NULL_VALUE) {
            withoutTime.insert(std::move(id));
            continue;
        }
        // Text is kept as it stands. Any other value, such as a number, goes through a small tree
        // so that json::textForm writes it.
        marks.set(id, field.value.type() == element_type::STRING
                          ? text(stringOf(field.value))
                          : json::textForm(toJson(field.value)));
    }
    return marks;
}

TransactionEntry readEntry(const element &value)
{
    if (value.type() != element_type::OBJECT) {
        giveUp();
    }
    // The enumerators index the names given to m below, so Tag, the fifth, reads "tag". A new
    // member needs its enumerator and its name at the same place, and a higher count in Members.
    enum
    {
        Id,
        Category,
        Amount,
        Title,
        Tag,
        CreatedAt,
        UpdatedAt,
        Recurring,
        RecurrenceDays
    };
    Members<9> m({"id", "category", "amount", "title", "tag", "createdAt", "updatedAt", "recurring",
                  "recurrenceDays"});
    m.read(object(value));

    // id: the text form of any value; only text is taken here.
    const element *id = m.at(Id);
    if (id == nullptr || id->type() != element_type::STRING) {
        giveUp();
    }
    TransactionCategory category = TransactionCategory::Spend;
    // A missing or null category stays Spend. Any other kind that is not text gives up.
    if (const element *c = m.at(Category); !isNull(c)) {
        if (c->type() != element_type::STRING) {
            giveUp();
        }
        category = transactionCategoryFromName(text(stringOf(*c)));
    }

    // A missing amount, text that does not parse, null and booleans all end as 0 and keep the
    // entry.
    double amount = 0.0;
    if (const element *a = m.at(Amount); a != nullptr) {
        if (a->type() == element_type::STRING) {
            amount = json::parseDecimal(stringOf(*a)).value_or(0.0);
        } else {
            amount = numberAsDouble(*a).value_or(0.0);
        }
    }

    const DateTime createdAt = entryTime(m.at(CreatedAt));
    DateTime updatedAt = entryTime(m.at(UpdatedAt));
    // An update time that is missing, unreadable or exactly 0 takes the creation time: created at
    // 1000 and updated at 0 gives 1000 for both. If neither can be read, both are the epoch.
    if (updatedAt.millisecondsSinceEpoch() == 0) {
        updatedAt = createdAt;
    }

    // Only the boolean true and the exact text "true" switch this on. "True", 1 and null leave it
    // off.
    bool recurring = false;
    if (const element *r = m.at(Recurring); r != nullptr) {
        if (r->type() == element_type::BOOL) {
            recurring = bool(*r);
        } else if (r->type() == element_type::STRING) {
            recurring = stringOf(*r) == "true";
        }
    }

    // The default covers missing and unreadable values only. A stored 0 or negative number is
    // passed on to the entry's constructor unchanged.
    qint64 days = TransactionEntry::defaultRecurrenceDays;
    if (const element *d = m.at(RecurrenceDays); d != nullptr) {
        if (d->type() == element_type::STRING) {
            days =
                json::parseInteger(stringOf(*d)).value_or(TransactionEntry::defaultRecurrenceDays);
        } else {
            days = numberAsInt64(*d).value_or(TransactionEntry::defaultRecurrenceDays);
        }
    }

    return TransactionEntry(text(stringOf(*id)), category, amount, textOrEmpty(m.at(Title)),
                            textOrEmpty(m.at(Tag)), createdAt, updatedAt, recurring, days);
}

std::shared_ptr<AccountState> readState(const element &value)
{
    enum
    {
        Transactions,
        DeletedTransactions,
        SeedColor,
        IsDarkMode,
        SavingsTarget,
        SettingsUpdatedAt
    };
    Members<6> m({"transactions", "deletedTransactions", "seedColor", "isDarkMode", "savingsTarget",
                  "settingsUpdatedAt"});
    // readAccount has already checked that the value is an object. For another kind this
    // conversion would throw simdjson_error, which also ends the fast pass.
    m.read(object(value));

    quint32 seedColor = AccountState::defaultSeedColor;
    if (const element *s = m.at(SeedColor); s != nullptr) {
        if (s->type() == element_type::STRING) {
            giveUp(); // the text forms are the lenient reader's
        }
        if (const auto number = numberAsInt64(*s)) {
            // Keeps the low 32 bits, so a colour stored as a signed number survives: -16777216
            // becomes 0xFF000000. A number too large for qint64 leaves the default colour.
            seedColor = static_cast<quint32>(static_cast<quint64>(*number));
        }
    }
    // The default stands for a missing member, null, booleans and text that does not parse. A
    // stored 0 is kept as 0.
    double savingsTarget = AccountState::defaultSavingsTarget;
    if (const element *t = m.at(SavingsTarget); t != nullptr) {
        if (t->type() == element_type::STRING) {
            savingsTarget =
                json::parseDecimal(stringOf(*t)).value_or(AccountState::defaultSavingsTarget);
        } else {
            savingsTarget = numberAsDouble(*t).value_or(AccountState::defaultSavingsTarget);
        }
    }
    const element *dark = m.at(IsDarkMode);
    // Unlike an entry's recurring flag, the text "true" does not count here; only the boolean
    // does.
    const bool isDarkMode = dark != nullptr && dark->type() == element_type::BOOL && bool(*dark);

    auto state = std::make_shared<AccountState>(seedColor, isDarkMode, savingsTarget,
                                                timeValue(m.at(SettingsUpdatedAt)));
    // The deletion marks go in before loadTransactions below, so the state already holds them when
    // the entries arrive.
    if (const element *d = m.at(DeletedTransactions); d != nullptr) {
        state->absorbDeletedTombstones(readTombstones(*d));
    }

    QList<TransactionEntry> entries;
    // A missing or null list is an account without entries. One entry that gives up ends the fast
    // pass for the whole account list, not just for this account.
    if (const element *list = m.at(Transactions); !isNull(list)) {
        if (list->type() != element_type::ARRAY) {
            giveUp();
        }
        const simdjson::dom::array items(*list);
        // Only a hint: simdjson caps the size it reports for very long arrays, and append grows
        // the list beyond it.
        entries.reserve(qsizetype(items.size()));
        for (const element item : items) {
            entries.append(readEntry(item));
        }
    }
    state->loadTransactions(entries);
    return state;
}

Account readAccount(const element &value)
{
    if (value.type() != element_type::OBJECT) {
        giveUp();
    }
    enum
    {
        Id,
        Name,
        UpdatedAt,
        Currency,
        PasswordHash,
        PasswordSalt,
        PinHash,
        PinSalt,
        EnableBiometric,
        EnableBackgroundProcessing,
        State
    };
    Members<11> m({"id", "name", "updatedAt", "currency", "passwordHash", "passwordSalt", "pinHash",
                   "pinSalt", "enableBiometric", "enableBackgroundProcessing", "state"});
    m.read(object(value));

    QString id = requiredText(m.at(Id));
    QString name = requiredText(m.at(Name));
    AccountSecurity security;
    // The account's own "updatedAt" is kept in its security record, apart from the settings time
    // that readState reads.
    security.updatedAt = timeValue(m.at(UpdatedAt));
    // The default currency replaces a missing or null member only. An empty text stays empty.
    QString currency = optionalText(m.at(Currency)).value_or(Account::defaultCurrency);
    security.passwordHash = optionalText(m.at(PasswordHash));
    security.passwordSalt = optionalText(m.at(PasswordSalt));
    security.pinHash = optionalText(m.at(PinHash));
    security.pinSalt = optionalText(m.at(PinSalt));

    const element *biometric = m.at(EnableBiometric);
    // Stricter than the background switch below: the text "yes" here sends the whole list to the
    // lenient reader, while there it merely means off.
    if (!isNull(biometric) && biometric->type() != element_type::BOOL) {
        giveUp();
    }
    security.enableBiometric = !isNull(biometric) && bool(*biometric);

    // Null or missing keeps the default (on); otherwise only true is on.
    const element *background = m.at(EnableBackgroundProcessing);
    const bool enableBackground =
        isNull(background) || (background->type() == element_type::BOOL && bool(*background));

    const element *state = m.at(State);
    // An account needs a state object. A missing or null one is not replaced by an empty state
    // here.
    if (state == nullptr || state->type() != element_type::OBJECT) {
        giveUp();
    }
    // readState can still give up at this point. Locals that were already moved from do not matter
    // then, because the lenient reader starts again from the text.
    return Account(std::move(id), std::move(name), std::move(currency), readState(*state),
                   enableBackground, std::move(security));
}

} // namespace

std::optional<QList<Account>> StoredListReader::readFast(std::string &text)
{
    // The parser reads a few bytes past the end of the text.
    if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING) {
        // Growing may move the buffer, which invalidates views and pointers into the text taken
        // before the call. Its size and content stay the same.
        text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    }
    // Owns the document that every element refers to, so it must outlive the reading below. The
    // records returned hold their own copies of the texts.
    simdjson::dom::parser parser;
    // The same nesting limit as the lenient reader, which then gives the error.
    if (parser.allocate(text.size(), platform::json::kMaxNestingDepth) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    element root;
    // Passing the capacity shows simdjson that the padding is there, so it can parse the text in
    // place. Empty or malformed text fails here and returns nothing.
    if (parser.parse(simdjson::padded_string_view(text.data(), text.size(), text.capacity()))
                .get(root) != simdjson::SUCCESS ||
        root.type() != element_type::ARRAY) {
        return std::nullopt;
    }
    // Accounts read before a failure are dropped with the local list. Only the two kinds caught
    // below lead to the lenient reader; any other exception, such as running out of memory,
    // reaches the caller.
    try {
        const simdjson::dom::array list(root);
        QList<Account> accounts;
        accounts.reserve(qsizetype(list.size()));
        for (const element item : list) {
            accounts.append(readAccount(item));
        }
        return accounts;
    } catch (const NotCanonical &) {
        return std::nullopt;
    } catch (const simdjson::simdjson_error &) {
        return std::nullopt;
    }
}

bool StoredListReader::hasFastPass()
{
    return true;
}

#else

// In a build without simdjson the text is left untouched and read() goes straight on to the
// lenient reader.
std::optional<QList<Account>> StoredListReader::readFast(std::string &)
{
    return std::nullopt;
}

bool StoredListReader::hasFastPass()
{
    return false;
}

#endif

QList<Account> StoredListReader::read(std::string &text)
{
    // Tests whether there is a result, not whether it has accounts: "[]" gives an empty list that
    // is returned at once, without a second parse.
    if (auto accounts = readFast(text)) {
        return std::move(*accounts);
    }
    return readLenient(text);
}

} // namespace ledger
