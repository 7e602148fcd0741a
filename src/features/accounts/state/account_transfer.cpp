/*
 * Writes accounts to a JSON document, plain or encrypted, and reads them back into the host's
 * account list. Every import follows the same path: wait until the host has started, parse and
 * check the input, change the list, then let finishImport adopt the accounts, save and notify. An
 * account that gets replaced is released first. Since these are coroutines, the host may close
 * during an await; the shared alive flag tells whether it may still be used, and StoreClosedError
 * reaches the caller unwrapped.
 */
#include "features/accounts/state/account_transfer.h"

#include "features/accounts/state/account_state.h"
#include "shared/utils/crypto_utils.h"

#include <QHash>

namespace ledger {

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Wraps a list of accounts in the layout that the imports read back. accountId is written only
// when one is given, which is the case for a single-account export.
Json exportDocument(const DateTime &now, const QString &name, const QString &scope,
                    const std::optional<QString> &accountId, Json accounts)
{
    Json doc = Json::object();
    doc["version"] = "1.0";
    doc["exportedAt"] = json::utf8(now.toIsoString());
    doc["exportName"] = json::utf8(name);
    doc["exportScope"] = json::utf8(scope);
    if (accountId) {
        doc["accountId"] = json::utf8(*accountId);
    }
    doc["accounts"] = std::move(accounts);
    return doc;
}

} // namespace

AccountTransfer::AccountTransfer(Host &host, StoreUnitContext context)
    : m_host(host)
    , m_context(std::move(context))
{
}

QString AccountTransfer::exportAccounts() const
{
    Json list = Json::array();
    // std::as_const keeps the loop from detaching the shared QList and copying it.
    for (const Account &account : std::as_const(m_host.accountList())) {
        list.push_back(account.toJson());
    }
    return json::dump(exportDocument(m_context.now(), QStringLiteral("All Accounts"),
                                     QStringLiteral("all"), std::nullopt, std::move(list)));
}

QString AccountTransfer::exportAccount(const QString &accountId) const
{
    const QList<Account> &accounts = m_host.accountList();
    const auto account = std::find_if(accounts.cbegin(), accounts.cend(),
                                      [&](const Account &a) { return a.id() == accountId; });
    if (account == accounts.cend()) {
        throw Error(QStringLiteral("Account not found: ") + accountId);
    }
    Json list = Json::array();
    list.push_back(account->toJson());
    return json::dump(exportDocument(m_context.now(), account->name(), QStringLiteral("single"),
                                     account->id(), std::move(list)));
}

QCoro::Task<QString> AccountTransfer::exportAccountsEncrypted(QString passphrase)
{
    // The text is built before the await, so the file is a snapshot: changes made during
    // encryption are not in it, and no member is used afterwards.
    const QString plain = exportAccounts();
    co_return co_await CryptoUtils::encryptToEnvelopeAsync(plain, std::move(passphrase));
}

QCoro::Task<QString> AccountTransfer::exportAccountEncrypted(QString passphrase, QString accountId)
{
    const QString plain = exportAccount(accountId);
    co_return co_await CryptoUtils::encryptToEnvelopeAsync(plain, std::move(passphrase));
}

// The common end of each import. The list must hold the new accounts already, as only adopting,
// saving and notifying happen here. The parameter is by value, so the accounts live in the
// coroutine frame across the await.
QCoro::Task<void> AccountTransfer::finishImport(QList<Account> touched)
{
    for (const Account &account : touched) {
        m_host.adopt(account);
    }
    // Copied before the await because m_context goes away with this object; the copy keeps the
    // flag readable, and neither m_host nor any other member is used unless it is still true.
    auto alive = m_context.alive;
    co_await m_host.saveAccounts();
    if (*alive) {
        m_host.notifyChanged();
    }
}

// Replaces the whole account list with the file's accounts. Everything is parsed into a separate
// list first, so one bad element or unstorable id refuses the file and leaves the current accounts
// untouched.
QCoro::Task<void> AccountTransfer::importAccounts(QString jsonText)
{
    co_await m_host.whenStarted();
    QList<Account> read;
    try {
        const Json doc = json::parse(jsonText);
        if (!doc.is_object()) {
            throw TypeError(QStringLiteral("The file is not a JSON object"));
        }
        const auto list = doc.find("accounts");
        if (list == doc.end() || !list->is_array()) {
            throw TypeError(QStringLiteral("\"accounts\" is missing or not a list"));
        }
        for (const Json &element : *list) {
            if (!element.is_object()) {
                throw TypeError(QStringLiteral("An account is not a JSON object"));
            }
            const Account account = Account::fromJson(element);
            Account::checkIdStorable(account.id());
            read.append(account);
        }
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to import accounts: ") + errorText(e));
    }

    QList<Account> &accounts = m_host.accountList();
    // The old accounts have to be released while the list still holds them; the assignment below
    // drops them.
    for (const Account &account : std::as_const(accounts)) {
        m_host.release(account);
    }
    accounts = read;
    try {
        co_await finishImport(read);
    } catch (const StoreClosedError &) {
        // Rethrown as it is, so that a caller can tell a closed store from a failed import.
        throw;
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to import accounts: ") + errorText(e));
    }
}

// A file with exactly one account adds or replaces just that account and leaves the others alone.
// Any other content goes to importAccounts, which replaces the whole list: one account in the file
// touches one, two in the file replace all.
QCoro::Task<void> AccountTransfer::importAccountsEncrypted(QString envelopeText, QString passphrase)
{
    co_await m_host.whenStarted();
    auto alive = m_context.alive;
    // Opening failures (wrong passphrase, changed bytes) pass through as they are.
    const QString plain = co_await CryptoUtils::decryptFromEnvelopeAsync(std::move(envelopeText),
                                                                         std::move(passphrase));
    // Decryption is an await during which the host may have closed, so this comes before any
    // further use of m_host.
    if (!*alive) {
        throw StoreClosedError();
    }

    std::optional<Account> single;
    try {
        const Json doc = json::parse(plain);
        if (doc.is_object()) {
            const auto list = doc.find("accounts");
            if (list != doc.end() && list->is_array() && list->size() == 1 &&
                list->front().is_object()) {
                single = Account::fromJson(list->front());
                // Refused with its reason by the import of the whole file below.
                Account::checkIdStorable(single->id());
            }
        }
    } catch (const std::exception &) {
        // The error is not lost: importAccounts parses the same text again and reports it. The
        // reset matters when the id check threw, because single was already filled by then.
        single.reset();
    }
    if (!single) {
        co_await importAccounts(plain);
        co_return;
    }

    QList<Account> &accounts = m_host.accountList();
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [&](const Account &a) { return a.id() == single->id(); });
    // An account with the same id is replaced in its position; a new one goes to the end.
    if (it != accounts.end()) {
        m_host.release(*it);
        *it = *single;
    } else {
        accounts.append(*single);
    }
    try {
        const QList<Account> touched{*single};
        co_await finishImport(touched);
    } catch (const StoreClosedError &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to import accounts: ") + errorText(e));
    }
}

// Brings in one account. "add_new" appends it under a fresh id; with any other mode, an id not yet
// in the list is simply appended. Only when the id exists do "replace" and "merge" differ.
QCoro::Task<void> AccountTransfer::importSingleAccountJson(Json accountJson, QString mode)
{
    co_await m_host.whenStarted();
    try {
        const Account imported = Account::fromJson(accountJson);
        QList<Account> &accounts = m_host.accountList();
        if (mode != QLatin1String("add_new")) {
            // Every other mode keeps the file's id (add_new makes a new one).
            Account::checkIdStorable(imported.id());
        }
        if (mode == QLatin1String("add_new")) {
            // 12 random bytes give exactly 16 Base64 characters, so no padding arises; the URL
            // alphabet uses "-" and "_" in place of "+" and "/".
            const QString id = QString::fromLatin1(CryptoUtils::randomBytes(12).toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            AccountSecurity security = imported.security();
            security.updatedAt = DateTime::epoch();
            const Account added(id, imported.name(), imported.currency(), imported.state(),
                                imported.enableBackgroundProcessing(), security);
            accounts.append(added);
            const QList<Account> touched{added};
            co_await finishImport(touched);
            co_return;
        }

        const auto it = std::find_if(accounts.begin(), accounts.end(),
                                     [&](const Account &a) { return a.id() == imported.id(); });
        if (it == accounts.end()) {
            accounts.append(imported);
            const QList<Account> touched{imported};
            co_await finishImport(touched);
            co_return;
        }
        if (mode == QLatin1String("replace")) {
            m_host.release(*it);
            *it = imported;
            const QList<Account> touched{imported};
            co_await finishImport(touched);
            co_return;
        }
        if (mode == QLatin1String("merge")) {
            const Account matched = *it;
            QList<TransactionEntry> merged = matched.state()->transactions();
            // Maps each entry id to its position in merged, which saves a search through the list
            // for every imported entry.
            QHash<QString, qsizetype> index;
            for (qsizetype i = 0; i < merged.size(); ++i) {
                index.insert(merged.at(i).id(), i);
            }
            for (const TransactionEntry &entry : imported.state()->transactions()) {
                const auto found = index.constFind(entry.id());
                if (found == index.cend()) {
                    // New entries are indexed too, so an id that occurs twice in the imported
                    // account still ends up as one entry.
                    index.insert(entry.id(), merged.size());
                    // For an id on both sides the later creation time wins and a tie keeps the
                    // existing entry: created 10:00 here and 10:00 in the file changes nothing,
                    // 10:01 in the file replaces it.
                    merged.append(entry);
                } else if (entry.createdAt().isAfter(merged.at(*found).createdAt())) {
                    merged[*found] = entry;
                }
            }
            // New entries were appended at the end whatever their date, so the order has to be
            // restored before loading.
            sortNewestFirst(merged);
            matched.state()->loadTransactions(merged);
            const QList<Account> touched{matched};
            co_await finishImport(touched);
            co_return;
        }
        // Another mode for an account that exists changes nothing.
    } catch (const StoreClosedError &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to import single account: ") + errorText(e));
    }
}

} // namespace ledger
