/*
 * Turns an account record into JSON and back. Reading goes through fromJson, which checks the kind
 * of each field it reads with the small helpers and leaves the nested state to
 * AccountState::fromJson. Writing has two routes: toJson builds a tree, while jsonTextWith and
 * appendJsonText write the other members first and join the state's text on behind them. Both
 * routes start from membersBeforeState, so a new member belongs there and in fromJson. An account
 * without a state is written as if it had a default one.
 */
#include "ledger/records/account.h"

#include "ledger/records/account_state.h"
#include "ledger/util/errors.h"
#include "ledger/util/stored_keys.h"

#include <utility>

namespace ledger {

namespace {

// Because this never returns, callers can go on to read the value as the right kind without an
// else. A number under "name" gives: Account "name" must be text, not number.
[[noreturn]] void wrongKind(const char *key, const char *expected, const Json &value)
{
    throw TypeError(
        QStringLiteral("Account \"%1\" must be %2, not %3")
            .arg(QLatin1String(key), QLatin1String(expected), QLatin1String(value.type_name())));
}

// Only the kind is checked, so an empty text passes.
QString requiredText(const Json &map, const char *key)
{
    const Json &value = json::member(map, key);
    if (!value.is_string()) {
        wrongKind(key, "text", value);
    }
    return json::qstring(value.get_ref<const std::string &>());
}

// Null becomes nothing, but an empty text stays a present, empty value.
std::optional<QString> optionalText(const Json &map, const char *key)
{
    const Json &value = json::member(map, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        wrongKind(key, "text or null", value);
    }
    return json::qstring(value.get_ref<const std::string &>());
}

// Writing null rather than leaving the key out lets optionalText give back the same value, with
// nothing and empty text still apart.
Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(json::utf8(*text)) : Json(nullptr);
}

} // namespace

Account::Account(QString id, QString name, QString currency, std::shared_ptr<AccountState> state,
                 bool enableBackgroundProcessing, AccountSecurity security)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_currency(std::move(currency))
    , m_state(std::move(state))
    , m_enableBackgroundProcessing(enableBackgroundProcessing)
    , m_security(std::move(security))
{
}

// Only the password hash counts here: an account with just a PIN hash is not locked.
bool Account::isLocked() const
{
    return m_security.passwordHash && !m_security.passwordHash->isEmpty();
}

Json Account::toJson() const
{
    Json object = membersBeforeState();
    // fromJson insists on an object under "state", so a missing state must not be written as null.
    object["state"] = m_state ? m_state->toJson() : AccountState().toJson();
    return object;
}

std::string Account::transactionsJsonText() const
{
    return m_state ? m_state->transactionsJsonText() : AccountState().transactionsJsonText();
}

std::string Account::jsonTextWith(const std::string &transactionsText) const
{
    return jsonTextWith(stateSnapshot(), transactionsText);
}

AccountStateSnapshot Account::stateSnapshot() const
{
    return m_state ? m_state->snapshot() : AccountState().snapshot();
}

std::string Account::jsonTextWith(const AccountStateSnapshot &state,
                                  const std::string &transactionsText) const
{
    // "state" is the last member: the others are written by Json and the
    // state is joined on.
    std::string out = membersBeforeState().dump();
    // Drops the closing brace so that the object can go on:
    // {"id":…,"enableBackgroundProcessing":true} is left open and gets ,"state":{…}} behind it.
    // The leading comma is right only because membersBeforeState never gives an empty object.
    out.pop_back();
    out += R"(,"state":)";
    out += state.jsonTextWith(transactionsText);
    out += '}';
    return out;
}

// Writes the same members as jsonTextWith, but straight into the caller's buffer. The two
// positions count from the start of out, including whatever it held before, and both pointers are
// written through, so neither may be null.
void Account::appendJsonText(std::string &out, const AccountStateSnapshot &state,
                             std::size_t *entriesBegin, std::size_t *entriesEnd) const
{
    std::string head = membersBeforeState().dump();
    head.pop_back();
    out += head;
    out += R"(,"state":)";
    state.appendJsonText(out, entriesBegin, entriesEnd);
    out += '}';
}

Json Account::membersBeforeState() const
{
    Json object = Json::object();
    object["id"] = json::utf8(m_id);
    object["name"] = json::utf8(m_name);
    object["updatedAt"] = m_security.updatedAt.toIsoUtf8();
    object["currency"] = json::utf8(m_currency);
    object["passwordHash"] = textOrNull(m_security.passwordHash);
    object["passwordSalt"] = textOrNull(m_security.passwordSalt);
    object["pinHash"] = textOrNull(m_security.pinHash);
    object["pinSalt"] = textOrNull(m_security.pinSalt);
    object["enableBiometric"] = m_security.enableBiometric;
    object["enableBackgroundProcessing"] = m_enableBackgroundProcessing;
    return object;
}

void Account::checkIdStorable(const QString &id)
{
    // The limit is in UTF-8 bytes, not characters: "é" counts as two. An id of exactly the maximum
    // passes. fromJson does not make this check.
    const qsizetype bytes = id.toUtf8().size();
    if (bytes > storedKeys::maxAccountIdBytes()) {
        throw Error(QStringLiteral("The account id \"%1…\" is too long: %2 bytes, at most %3")
                        .arg(id.left(16))
                        .arg(bytes)
                        .arg(storedKeys::maxAccountIdBytes()));
    }
}

Account Account::fromJson(const Json &map)
{
    if (!map.is_object()) {
        throw TypeError(QStringLiteral("An account must be an object, not %1")
                            .arg(QLatin1String(map.type_name())));
    }
    QString id = requiredText(map, "id");
    QString name = requiredText(map, "name");

    AccountSecurity security;
    security.updatedAt = AccountState::parseSettingsUpdatedAt(json::member(map, "updatedAt"));
    // Only null falls back to the default; an empty currency text is kept as it is.
    QString currency = optionalText(map, "currency").value_or(defaultCurrency);
    security.passwordHash = optionalText(map, "passwordHash");
    security.passwordSalt = optionalText(map, "passwordSalt");
    security.pinHash = optionalText(map, "pinHash");
    security.pinSalt = optionalText(map, "pinSalt");

    const Json &biometric = json::member(map, "enableBiometric");
    if (!biometric.is_null() && !biometric.is_boolean()) {
        wrongKind("enableBiometric", "a boolean or null", biometric);
    }
    // Null reads as off, the opposite of the background flag below.
    security.enableBiometric = biometric.is_boolean() && biometric.get<bool>();

    // Null or missing keeps the default (on); otherwise only the boolean true
    // is on, so the text "true" reads as off.
    const Json &background = json::member(map, "enableBackgroundProcessing");
    const bool enableBackground =
        background.is_null() || (background.is_boolean() && background.get<bool>());

    const Json &state = json::member(map, "state");
    if (!state.is_object()) {
        wrongKind("state", "an object", state);
    }
    return Account(std::move(id), std::move(name), std::move(currency),
                   AccountState::fromJson(state), enableBackground, std::move(security));
}

} // namespace ledger
