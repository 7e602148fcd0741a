// Reading a cloud copy's accounts and merging one into the account held
// here.
#include "ledger/store/cloud_merge.h"

#include "ledger/records/account_state.h"
#include "ledger/util/errors.h"

#include <QHash>
#include <cmath>
#include <tuple>

namespace ledger {

namespace {

bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// A hash and its salt only make sense together: a cloud pair is taken whole
// or not at all.
std::pair<std::optional<QString>, std::optional<QString>>
pairFrom(const std::optional<QString> &cloudHash, const std::optional<QString> &cloudSalt,
         const std::optional<QString> &localHash, const std::optional<QString> &localSalt)
{
    if (hasText(cloudHash) && hasText(cloudSalt)) {
        return {cloudHash, cloudSalt};
    }
    return {localHash, localSalt};
}

// An entry's amount in the cloud copy is a finite number (or its decimal
// text). Read leniently, anything else would become 0 and, with a newer
// time, replace the amount held here: the copy is damaged and refused.
void checkCloudAmounts(const Json &account)
{
    const Json &entries = json::member(json::member(account, "state"), "transactions");
    if (!entries.is_array()) {
        return; // the account's own reading says what is wrong with it
    }
    for (const Json &entry : entries) {
        if (!entry.is_object()) {
            continue;
        }
        const auto amount = entry.find("amount");
        if (amount == entry.end()) {
            continue;
        }
        const std::optional<double> value =
            amount->is_string() ? json::parseDecimal(amount->get_ref<const std::string &>())
                                : json::numberAsDouble(*amount);
        if (!value || !std::isfinite(*value)) {
            const QString shown = amount->is_number_float() ? QString::number(amount->get<double>())
                                                            : json::textForm(*amount).left(40);
            throw TypeError(
                QStringLiteral("A cloud entry's amount is not a number: %1").arg(shown));
        }
    }
}

// Entries: tombstones first (later time wins, equal keeps ours), then last
// update wins per id (equal keeps ours).
void mergeEntries(AccountState &state, const Account &cloud)
{
    state.absorbDeletedTombstones(cloud.state()->deletedTransactions().withReadableTimes());
    QList<TransactionEntry> merged = state.transactions();
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        index.insert(merged.at(i).id(), i);
    }
    for (const TransactionEntry &entry : cloud.state()->transactions()) {
        const auto found = index.constFind(entry.id());
        if (found == index.constEnd()) {
            index.insert(entry.id(), merged.size());
            merged.append(entry);
        } else if (entry.updatedAt() > merged.at(*found).updatedAt()) {
            merged[*found] = entry;
        }
    }
    const Tombstones &marks = state.deletedTransactions();
    merged.removeIf(
        [&](const TransactionEntry &e) { return marks.deletes(e.id(), e.updatedAt()); });
    state.loadTransactions(merged);
}

// Account fields: the newer copy's, but a password or a switch that is on is
// never lost to an older-looking copy.
Account mergedFields(const Account &held, const Account &cloud,
                     const std::shared_ptr<AccountState> &state)
{
    const bool cloudNewer = cloud.updatedAt() > held.updatedAt();
    AccountSecurity security = held.security();
    QString name = held.name();
    QString currency = held.currency();
    bool background = held.enableBackgroundProcessing();
    if (cloudNewer) {
        name = cloud.name();
        currency = cloud.currency();
        security.updatedAt = cloud.updatedAt();
        std::tie(security.passwordHash, security.passwordSalt) = pairFrom(
            cloud.passwordHash(), cloud.passwordSalt(), held.passwordHash(), held.passwordSalt());
        std::tie(security.pinHash, security.pinSalt) =
            pairFrom(cloud.pinHash(), cloud.pinSalt(), held.pinHash(), held.pinSalt());
        security.enableBiometric = cloud.enableBiometric() || held.enableBiometric();
        background = cloud.enableBackgroundProcessing() || background;
    }
    return Account(held.id(), name, currency, state, background, security);
}

} // namespace

QList<Account> readCloudAccounts(const Json &cloudAccounts)
{
    if (!cloudAccounts.is_array()) {
        throw TypeError(QStringLiteral("The cloud accounts are not a list"));
    }
    QList<Account> incoming;
    for (const Json &item : cloudAccounts) {
        if (!item.is_object()) {
            throw TypeError(QStringLiteral("A cloud account is not an object"));
        }
        checkCloudAmounts(item);
        Account account = Account::fromJson(item);
        Account::checkIdStorable(account.id());
        incoming.append(std::move(account));
    }
    return incoming;
}

void mergeCloudAccountInto(Account &local, const Account &cloud)
{
    const Account held = local;
    const std::shared_ptr<AccountState> state = held.state();

    mergeEntries(*state, cloud);
    local = mergedFields(held, cloud, state);
    state->mergeSettingsFrom(*cloud.state());
    cloud.state()->dispose();
}

} // namespace ledger
