#pragma once

#include "ledger/util/date_time.h"
#include "ledger/util/json.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace ledger {

class AccountState;
struct AccountStateSnapshot;

// The optional parts of an account, with their defaults.
struct AccountSecurity
{
    std::optional<QString> passwordHash;
    std::optional<QString> passwordSalt;
    std::optional<QString> pinHash;
    std::optional<QString> pinSalt;
    bool enableBiometric = false;
    // When the account's own fields last changed (not its entries or settings).
    DateTime updatedAt;
};

// One account. An immutable value: an edit builds a new record, which takes
// over the same AccountState.
class Account
{
public:
    static inline const QString defaultCurrency = QStringLiteral("USD");

    Account(QString id, QString name, QString currency, std::shared_ptr<AccountState> state,
            bool enableBackgroundProcessing = true, AccountSecurity security = {});

    [[nodiscard]] const QString &id() const { return m_id; }
    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] const std::shared_ptr<AccountState> &state() const { return m_state; }
    [[nodiscard]] const DateTime &updatedAt() const { return m_security.updatedAt; }
    [[nodiscard]] const QString &currency() const { return m_currency; }
    [[nodiscard]] const std::optional<QString> &passwordHash() const
    {
        return m_security.passwordHash;
    }
    [[nodiscard]] const std::optional<QString> &passwordSalt() const
    {
        return m_security.passwordSalt;
    }
    [[nodiscard]] const std::optional<QString> &pinHash() const { return m_security.pinHash; }
    [[nodiscard]] const std::optional<QString> &pinSalt() const { return m_security.pinSalt; }
    [[nodiscard]] bool enableBiometric() const { return m_security.enableBiometric; }
    [[nodiscard]] bool enableBackgroundProcessing() const { return m_enableBackgroundProcessing; }
    [[nodiscard]] const AccountSecurity &security() const { return m_security; }

    // True when a non-empty password hash is present.
    [[nodiscard]] bool isLocked() const;

    // Keys: id, name, updatedAt, currency, passwordHash, passwordSalt, pinHash,
    // pinSalt, enableBiometric, enableBackgroundProcessing, state. Missing
    // hashes and salts are written as null.
    [[nodiscard]] Json toJson() const;
    // The compact text of toJson() around an already written entry list of
    // its state.
    [[nodiscard]] std::string jsonTextWith(const std::string &transactionsText) const;
    // The same around a snapshot of the state taken earlier (safe on any
    // thread: it reads only this immutable record and the snapshot).
    [[nodiscard]] std::string jsonTextWith(const AccountStateSnapshot &state,
                                           const std::string &transactionsText) const;
    // Appends the compact text of toJson() for a snapshot of the state taken
    // earlier (safe on any thread); the entry list's text lies at
    // [*entriesBegin, *entriesEnd) in out afterwards.
    void appendJsonText(std::string &out, const AccountStateSnapshot &state,
                        std::size_t *entriesBegin, std::size_t *entriesEnd) const;
    // The state's values now (an empty state's when there is none).
    [[nodiscard]] AccountStateSnapshot stateSnapshot() const;
    // The compact text of the state's entry list.
    [[nodiscard]] std::string transactionsJsonText() const;

    // Lenient reader. "id", "name" (text) and "state" (object) are required;
    // a value of the wrong kind in a text or boolean field is a TypeError.
    [[nodiscard]] static Account fromJson(const Json &map);

    // Refuses (with an Error that says why) an account from outside, an
    // import file or the cloud, whose id is too long for the keys of its
    // stored values: it would be taken in, but its entries never stored.
    static void checkIdStorable(const QString &id);

private:
    // Every member but "state", in their order.
    [[nodiscard]] Json membersBeforeState() const;
    QString m_id;
    QString m_name;
    QString m_currency;
    std::shared_ptr<AccountState> m_state;
    bool m_enableBackgroundProcessing;
    AccountSecurity m_security;
};

} // namespace ledger
