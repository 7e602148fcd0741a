// Export files and the three ways of importing them.
#include "features/accounts/state/accounts_store.h"
#include "shared/utils/crypto_utils.h"

#include <QHash>

namespace ledger {

namespace {

// Qt code needs a QString, so what() is decoded as UTF-8, which keeps accents and other non-ASCII
// text in the message.
QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The envelope shared by both plain exports. accountId is written only when given, so a file for
// all accounts has no such key instead of a null. The list is taken by value and moved in, so
// callers hand theirs over.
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

QString AccountsStore::exportAccounts() const
{
    Json list = Json::array();
    for (const Account &account : m_accounts) {
        list.push_back(account.toJson());
    }
    return json::dump(exportDocument(now(), QStringLiteral("All Accounts"), QStringLiteral("all"),
                                     std::nullopt, std::move(list)));
}

// Throws when the id is unknown, so a file without its account is never produced. The list still
// has one element here, which lets importAccounts read single and full exports alike.
QString AccountsStore::exportAccount(const QString &accountId) const
{
    const auto account = byId(accountId);
    if (!account) {
        throw Error(QStringLiteral("Account not found: ") + accountId);
    }
    Json list = Json::array();
    list.push_back(account->toJson());
    return json::dump(exportDocument(now(), account->name(), QStringLiteral("single"),
                                     account->id(), std::move(list)));
}

QCoro::Task<QString> AccountsStore::exportAccountsEncrypted(QString passphrase)
{
    // The text is built before the first suspension, so it is a snapshot: accounts changed while
    // the encryption runs do not reach the file.
    const QString plain = exportAccounts();
    co_return co_await CryptoUtils::encryptToEnvelopeAsync(plain, std::move(passphrase));
}

QCoro::Task<QString> AccountsStore::exportAccountEncrypted(QString passphrase, QString accountId)
{
    // An unknown id throws here, before any encryption starts, and the error reaches the caller
    // through the awaited task.
    const QString plain = exportAccount(accountId);
    co_return co_await CryptoUtils::encryptToEnvelopeAsync(plain, std::move(passphrase));
}

// Shared last step of every import: the callers have already put the accounts into m_accounts, and
// this adopts them, saves and announces the change. The list comes by value because the coroutine
// may outlive the caller's copy. A failed save throws past the signal, so changed() follows
// successful saves only.
QCoro::Task<void> AccountsStore::finishImport(QList<Account> touched)
{
    for (const Account &account : touched) {
        adopt(account);
    }
    // Copied before the suspension: the store may be destroyed while the save runs, and then
    // m_alive itself could no longer be read.
    auto alive = m_alive;
    co_await _saveAccounts();
    if (*alive) {
        emit changed();
    }
}

// Replaces the whole account list with the one in the file. An empty "accounts" array is accepted
// and leaves the store with no accounts.
QCoro::Task<void> AccountsStore::importAccounts(QString jsonText)
{
    // The import waits for the start to finish, so that it works on the list the store ends up
    // with after loading.
    co_await whenStarted();
    // Accounts are gathered here first and m_accounts stays untouched until all of them have been
    // read. If the third of five elements is not an object, the import fails and the old list is
    // still complete.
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
            read.append(Account::fromJson(element));
        }
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to import accounts: ") + errorText(e));
    }

    // The old accounts give up their state while they are still in the list; after the assignment
    // below there would be nothing left to walk over.
    for (const Account &account : std::as_const(m_accounts)) {
        dropState(account);
    }
    m_accounts = read;
    try {
        co_await finishImport(read);
    } catch (const StoreClosedError &) {
        // Must come before the std::exception handler, so that callers still get the
        // StoreClosedError type and not a general import error.
        throw;
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to import accounts: ") + errorText(e));
    }
}

// An envelope with exactly one account adds or replaces just that account; anything else goes to
// importAccounts and replaces the whole list. The count decides, not "exportScope": a full export
// of one account is also treated as single, while one of two accounts replaces everything.
QCoro::Task<void> AccountsStore::importAccountsEncrypted(QString envelopeText, QString passphrase)
{
    co_await whenStarted();
    auto alive = m_alive;
    // Opening failures (wrong passphrase, changed bytes) pass through as they are.
    const QString plain = co_await CryptoUtils::decryptFromEnvelopeAsync(std::move(envelopeText),
                                                                         std::move(passphrase));
    // Decryption suspends, and the store may have closed in the meantime. Nothing below may touch
    // m_accounts before this check.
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
            }
        }
    } catch (const std::exception &) {
        // A parse error is not reported here. With single empty the text goes on to
        // importAccounts, which meets the same error and reports it with the usual prefix.
        single.reset();
    }
    if (!single) {
        co_await importAccounts(plain);
        co_return;
    }

    // The search comes after the last suspension before the change, so the iterator cannot be made
    // stale by other code running in between.
    const auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                                 [&](const Account &a) { return a.id() == single->id(); });
    if (it != m_accounts.end()) {
        dropState(*it);
        *it = *single;
    } else {
        m_accounts.append(*single);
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

// The mode matters in two steps: "add_new" always adds under a fresh id, while for the others an
// unknown id is simply appended. Only when the id is already held do "replace" and "merge" differ.
QCoro::Task<void> AccountsStore::importSingleAccountJson(Json accountJson, QString mode)
{
    co_await whenStarted();
    try {
        const Account imported = Account::fromJson(accountJson);
        if (mode == QLatin1String("add_new")) {
            // Twelve random bytes are 96 bits, which Base64 writes as 16 characters. The URL
            // alphabet uses '-' and '_' in place of '+' and '/'.
            const QString id = QString::fromLatin1(CryptoUtils::randomBytes(12).toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            AccountSecurity security = imported.security();
            // With the epoch as its time the added account counts as older than any copy with a
            // later time when copies are compared.
            security.updatedAt = DateTime::epoch();
            const Account added(id, imported.name(), imported.currency(), imported.state(),
                                imported.enableBackgroundProcessing(), security);
            m_accounts.append(added);
            const QList<Account> touched{added};
            co_await finishImport(touched);
            co_return;
        }

        const auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                                     [&](const Account &a) { return a.id() == imported.id(); });
        if (it == m_accounts.end()) {
            m_accounts.append(imported);
            const QList<Account> touched{imported};
            co_await finishImport(touched);
            co_return;
        }
        if (mode == QLatin1String("replace")) {
            dropState(*it);
            *it = imported;
            const QList<Account> touched{imported};
            co_await finishImport(touched);
            co_return;
        }
        if (mode == QLatin1String("merge")) {
            // The copy shares its state object with the account in m_accounts, so loading the
            // merged entries below also changes the listed account. Name, currency and security
            // stay as they were.
            const Account matched = *it;
            QList<TransactionEntry> merged = matched.state()->transactions();
            // Maps an entry id to its position in merged. Positions hold because the loop only
            // overwrites or appends; sorting must wait until the index is no longer needed.
            QHash<QString, qsizetype> index;
            for (qsizetype i = 0; i < merged.size(); ++i) {
                index.insert(merged.at(i).id(), i);
            }
            for (const TransactionEntry &entry : imported.state()->transactions()) {
                const auto found = index.constFind(entry.id());
                if (found == index.cend()) {
                    // New ids are indexed too, so an id that occurs twice in the file is compared
                    // with its first occurrence and not appended again.
                    index.insert(entry.id(), merged.size());
                    merged.append(entry);
                } else if (entry.createdAt().isAfter(merged.at(*found).createdAt())) {
                    merged[*found] = entry;
                }
            }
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
