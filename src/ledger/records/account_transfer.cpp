/*
 * Writes accounts as a JSON export, plain or sealed under a passphrase, and takes such exports
 * back into the store's live list. A sealed export takes snapshots on the calling thread, then
 * writes and seals the text on a worker. An import waits for the store's start-up, reads the JSON
 * on a worker that hands the new states back to the calling thread, changes the host's list and
 * ends in finishImport, which adopts, saves and notifies. The store can go away during a wait, so
 * the import coroutines hold their own copy of the alive flag and test it before touching the host
 * again.
 */
#include "ledger/records/account_transfer.h"

#include "ledger/records/account_state.h"
#include "ledger/util/crypto_utils.h"
#include "platform/json_nesting.h"

#include <QHash>
#include <QThread>
#include <algorithm>

namespace ledger {

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// States read on a worker are used on the store's thread.
void handOver(const QList<Account> &accounts, QThread *home)
{
    for (const Account &account : accounts) {
        // A QObject can only be pushed to another thread from the one it lives in, so this has to
        // run on the worker that made the states. The home thread could not fetch them afterwards.
        account.state()->moveToThread(home);
    }
}

// An import file's text as JSON. Text the parser refuses is not an export,
// said plainly rather than in the parser's words; a text nested past the
// reader's limit keeps that reason.
Json parseImportText(const QString &text)
{
    const std::string utf8 = json::utf8(text);
    // Tested outside the try block, so the parser's nesting error leaves as it is and is not
    // replaced by the general message below.
    if (platform::json::nestsTooDeep(utf8)) {
        return json::parse(std::string_view(utf8)); // throws with the nesting reason
    }
    try {
        return json::parse(std::string_view(utf8));
    } catch (const FormatError &) {
        throw FormatError(QStringLiteral("the file is not a valid export"));
    }
}

// Every account of an import file's document; TypeError or the record's
// own error when it does not read. Runs on a worker: the states are handed to
// the given thread.
QList<Account> readAccountList(const Json &doc, QThread *home)
{
    if (!doc.is_object()) {
        throw TypeError(QStringLiteral("The file is not a JSON object"));
    }
    const auto list = doc.find("accounts");
    // An empty list passes this test and reads as no accounts, which an import then treats as a
    // valid replacement for the whole list.
    if (list == doc.end() || !list->is_array()) {
        throw TypeError(QStringLiteral("\"accounts\" is missing or not a list"));
    }
    QList<Account> accounts;
    accounts.reserve(qsizetype(list->size()));
    for (const Json &element : *list) {
        if (!element.is_object()) {
            throw TypeError(QStringLiteral("An account is not a JSON object"));
        }
        const Account account = Account::fromJson(element);
        // One id that is refused ends the whole read. The caller has not touched the live list by
        // then, so a file is taken in completely or not at all.
        Account::checkIdStorable(account.id());
        accounts.append(account);
    }
    // Done after the loop, so a file that fails halfway has moved none of its states to the home
    // thread.
    handOver(accounts, home);
    return accounts;
}

// An opened export read once: its one account when it holds exactly one
// that reads, else all of its accounts, or why they do not read.
struct OpenedExport
{
    std::optional<Account> single;
    QList<Account> all;
    std::exception_ptr error;
};

// Gives one of three results: single set, all filled (perhaps with no accounts), or error set. A
// list of one readable account gives single and a list of two gives all. A list of one unreadable
// account falls through to readAccountList, which meets the same problem again and supplies the
// error.
OpenedExport readOpenedExport(const QString &plain, QThread *home)
{
    OpenedExport read;
    try {
        const Json doc = json::parse(plain);
        if (doc.is_object()) {
            const auto list = doc.find("accounts");
            // The order of these tests matters: front() may only be called once the size is known
            // to be 1.
            if (list != doc.end() && list->is_array() && list->size() == 1 &&
                list->front().is_object()) {
                try {
                    Account account = Account::fromJson(list->front());
                    Account::checkIdStorable(account.id());
                    account.state()->moveToThread(home);
                    read.single = std::move(account);
                    // Returning here leaves "all" empty; importOpenedExport looks at single first
                    // and then changes just that account.
                    return read;
                } catch (const std::exception &) {
                    // Refused with its reason as a whole file below.
                }
            }
        }
        read.all = readAccountList(doc, home);
    } catch (...) {
        // The failure is carried as a value, so the importing coroutine can test whether the store
        // still lives before it reports why the file did not read.
        read.error = std::current_exception();
    }
    return read;
}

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
    // This key has to stay the last one added: sealExport cuts the empty list off the end of the
    // dumped text and writes the accounts in its place.
    doc["accounts"] = std::move(accounts);
    return doc;
}

// The imported account under a new id, its security as old as can be (the
// "add_new" mode).
Account withNewId(const Account &imported)
{
    // 12 random bytes make exactly 16 base64 characters, so there is no padding to drop. The URL
    // form uses "-" and "_" in place of "+" and "/".
    const QString id = QString::fromLatin1(CryptoUtils::randomBytes(12).toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    AccountSecurity security = imported.security();
    security.updatedAt = DateTime::epoch();
    return Account(id, imported.name(), imported.currency(), imported.state(),
                   imported.enableBackgroundProcessing(), security);
}

// The entries of the "merge" mode: both lists, by id, the later creation
// time winning (equal keeps the current one), newest first.
QList<TransactionEntry> mergedEntries(const QList<TransactionEntry> &current,
                                      const QList<TransactionEntry> &incoming)
{
    // Example: current holds a (created at 10) and incoming holds a (created at 12) and b (created
    // at 5). The newer a takes over position 0, b is appended at position 1, and the final sort
    // gives a, b.
    QList<TransactionEntry> merged = current;
    QHash<QString, qsizetype> index;
    index.reserve(merged.size() + incoming.size());
    for (qsizetype i = 0; i < merged.size(); ++i) {
        // If the current list holds an id twice, the later position wins in the index; the earlier
        // entry stays in the list and is not compared.
        index.insert(merged.at(i).id(), i);
    }
    for (const TransactionEntry &entry : std::as_const(incoming)) {
        const auto found = index.constFind(entry.id());
        if (found == index.cend()) {
            // The size before the append is the position the new entry will get, so this line must
            // come first. Indexing it also lets a second incoming entry with the same id be
            // compared instead of added again.
            index.insert(entry.id(), merged.size());
            merged.append(entry);
        } else if (entry.createdAt().isAfter(merged.at(*found).createdAt())) {
            // Replaced in place, so the positions already in the index stay right; sorting has to
            // wait until the loop is done.
            merged[*found] = entry;
        }
    }
    sortNewestFirst(merged);
    return merged;
}

} // namespace

AccountTransfer::AccountTransfer(Host &host, StoreUnitContext context)
    : m_host(host)
    , m_context(std::move(context))
    , m_sealer(&CryptoUtils::sealToEnvelope)
{
}

// An empty function puts the default sealing back, so sealExport can call m_sealer without testing
// it.
void AccountTransfer::setSealer(Sealer sealer)
{
    m_sealer = sealer ? std::move(sealer) : Sealer(&CryptoUtils::sealToEnvelope);
}

QString AccountTransfer::exportAccounts() const
{
    Json list = Json::array();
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
    // Checked before the document is built, because the export's name and accountId are both read
    // from the account that was found.
    if (account == accounts.cend()) {
        throw Error(QStringLiteral("Account not found: ") + accountId);
    }
    Json list = Json::array();
    list.push_back(account->toJson());
    return json::dump(exportDocument(m_context.now(), account->name(), QStringLiteral("single"),
                                     account->id(), std::move(list)));
}

QCoro::Task<QString> AccountTransfer::sealExport(QList<Account> accounts, QString name,
                                                 QString scope, std::optional<QString> accountId,
                                                 QString passphrase)
{
    // An account paired with the snapshot taken of its state. The worker writes from the snapshot,
    // since the live state belongs to the store's thread and may change while the text is being
    // written.
    struct Taken
    {
        Account account;
        AccountStateSnapshot state;
    };
    QList<Taken> taken;
    taken.reserve(accounts.size());
    for (const Account &account : std::as_const(accounts)) {
        taken.append(Taken{account, account.stateSnapshot()});
    }
    // The document's head as Json writes it, "accounts" written after it
    // straight from the snapshots: the same text as dumping the whole document.
    std::string head =
        exportDocument(m_context.now(), name, scope, accountId, Json::array()).dump();
    const std::string emptyList = R"("accounts":[]})";
    // Cuts the 14 characters of the empty list and the closing brace, so the head ends in the
    // comma after the last key before it. This holds only while the dump is compact and writes
    // "accounts" last; another key order would cut into other data.
    head.resize(head.size() - emptyList.size());
    // The sealer is copied out of the member and the job captures no "this", so the worker does
    // not depend on this object while it runs.
    Sealer sealer = m_sealer;
    // Named before the await: g++ 12 can destroy temporaries of a co_await
    // expression twice.
    QCoro::Task<QString> sealing =
        CryptoUtils::onWorker([taken = std::move(taken), head = std::move(head),
                               sealer = std::move(sealer), passphrase = std::move(passphrase)] {
            std::string text = head;
            text += R"("accounts":[)";
            bool first = true;
            for (const Taken &one : taken) {
                // The comma goes before each account but the first: none gives [], one gives [A]
                // and two give [A,B].
                if (!first) {
                    text += ',';
                }
                first = false;
                std::size_t begin = 0;
                std::size_t end = 0;
                one.account.appendJsonText(text, one.state, &begin, &end);
            }
            text += "]}";
            QByteArray plaintext = QByteArray::fromStdString(text);
            std::fill(text.begin(), text.end(), '\0');
            // The plaintext is wiped on both ways out; a sealer that throws has its error passed
            // on unchanged after the wipe.
            try {
                QString sealed = sealer(plaintext, passphrase);
                CryptoUtils::wipe(plaintext);
                return sealed;
            } catch (...) {
                CryptoUtils::wipe(plaintext);
                throw;
            }
        });
    co_return co_await std::move(sealing);
}

QCoro::Task<QString> AccountTransfer::exportAccountsEncrypted(QString passphrase)
{
    const QString name = QStringLiteral("All Accounts");
    const QString scope = QStringLiteral("all");
    // sealExport takes its list by value, so the coroutine owns a copy and the live list may
    // change while the worker runs.
    QCoro::Task<QString> sealing =
        sealExport(m_host.accountList(), name, scope, std::nullopt, std::move(passphrase));
    co_return co_await std::move(sealing);
}

QCoro::Task<QString> AccountTransfer::exportAccountEncrypted(QString passphrase, QString accountId)
{
    const QList<Account> &accounts = m_host.accountList();
    const auto account = std::find_if(accounts.cbegin(), accounts.cend(),
                                      [&](const Account &a) { return a.id() == accountId; });
    if (account == accounts.cend()) {
        throw Error(QStringLiteral("Account not found: ") + accountId);
    }
    // Everything needed from the found account is passed by value before the first wait. The
    // iterator points into the live list and must not be used after one.
    const QString scope = QStringLiteral("single");
    QCoro::Task<QString> sealing = sealExport(QList<Account>{*account}, account->name(), scope,
                                              account->id(), std::move(passphrase));
    co_return co_await std::move(sealing);
}

// Adopting comes before the save, so the store already follows changes to the new states while the
// save is awaited. Listeners are told only after the save has ended, and a save that throws skips
// the notification.
QCoro::Task<void> AccountTransfer::finishImport(QList<Account> touched)
{
    for (const Account &account : touched) {
        m_host.adopt(account);
    }
    // Copied to a local because m_context goes away with this object; after the wait, the flag has
    // to be read without touching a member.
    auto alive = m_context.alive;
    co_await m_host.saveAccounts();
    if (*alive) {
        m_host.notifyChanged();
    }
}

QCoro::Task<void> AccountTransfer::importAccounts(QString jsonText)
{
    co_await m_host.whenStarted();
    QList<Account> read;
    auto alive = m_context.alive;
    try {
        // A large file is read on a worker; its states are handed to this
        // thread.
        QCoro::Task<QList<Account>> reading =
            CryptoUtils::onWorker([text = std::move(jsonText), home = QThread::currentThread()] {
                // "home" was taken in the capture, on the calling thread. Calling
                // QThread::currentThread() in here would give the worker instead.
                return readAccountList(parseImportText(text), home);
            });
        read = co_await std::move(reading);
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to import accounts: ") + errorText(e));
    }
    // Tested outside the try block above, so the caller gets a StoreClosedError by its own type
    // and not an import failure with a prefix.
    if (!*alive) {
        throw StoreClosedError();
    }
    // Also outside the try block: replaceAllWith adds the "Failed to import accounts" prefix
    // itself, and wrapping it here would put the prefix in the message twice.
    QCoro::Task<void> replacing = replaceAllWith(std::move(read));
    co_await std::move(replacing);
}

QCoro::Task<void> AccountTransfer::replaceAllWith(QList<Account> read)
{
    QList<Account> &accounts = m_host.accountList();
    // The old accounts are released while the list still holds them; after the assignment below
    // they could no longer be reached through it.
    for (const Account &account : std::as_const(accounts)) {
        m_host.release(account);
    }
    // A copy, not a move, because finishImport still needs the same accounts to adopt them.
    accounts = read;
    try {
        co_await finishImport(read);
    } catch (const StoreClosedError &) {
        // This handler must stand before the general one, which would otherwise catch the closed
        // store too and turn it into a plain Error.
        throw;
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to import accounts: ") + errorText(e));
    }
}

QCoro::Task<void> AccountTransfer::importAccountsEncrypted(QString envelopeText, QString passphrase)
{
    co_await m_host.whenStarted();
    auto alive = m_context.alive;
    // Opening failures (wrong passphrase, changed bytes) pass through as they are.
    QCoro::Task<QString> opening =
        CryptoUtils::decryptFromEnvelopeAsync(std::move(envelopeText), std::move(passphrase));
    const QString plain = co_await std::move(opening);
    if (!*alive) {
        throw StoreClosedError();
    }
    co_await importOpenedExport(plain);
}

QCoro::Task<void> AccountTransfer::importOpenedExport(QString plain)
{
    co_await m_host.whenStarted();
    auto alive = m_context.alive;
    // The text is parsed once, on a worker.
    QCoro::Task<OpenedExport> reading =
        CryptoUtils::onWorker([plain = std::move(plain), home = QThread::currentThread()] {
            return readOpenedExport(plain, home);
        });
    OpenedExport read = co_await std::move(reading);
    // The closed store is reported ahead of a read failure, so a bad file does not hide that the
    // store is gone.
    if (!*alive) {
        throw StoreClosedError();
    }
    if (read.error) {
        // Rethrown only to reach the text of the stored exception, which then gets the same prefix
        // as in importAccounts.
        try {
            std::rethrow_exception(read.error);
        } catch (const std::exception &e) {
            throw Error(QStringLiteral("Failed to import accounts: ") + errorText(e));
        }
    }
    // The number of accounts decides how far the import reaches. With A and B in the store, a file
    // holding only B swaps B and leaves A alone, while a file holding B and C leaves just B and C.
    if (!read.single) {
        QCoro::Task<void> replacing = replaceAllWith(std::move(read.all));
        co_await std::move(replacing);
        co_return;
    }
    const std::optional<Account> &single = read.single;

    QList<Account> &accounts = m_host.accountList();
    // There is no wait between this search and the use of its result, so the iterator into the
    // live list stays valid.
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [&](const Account &a) { return a.id() == single->id(); });
    if (it != accounts.end()) {
        // Release must come before the assignment, while the iterator still refers to the old
        // account.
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

// "add_new" appends the account under a new id without looking for a match. In every other mode an
// id the store does not hold is appended as it is, and the mode matters only when the id is found:
// "replace" swaps the account and "merge" joins the entries.
QCoro::Task<void> AccountTransfer::importSingleAccountJson(Json accountJson, QString mode)
{
    co_await m_host.whenStarted();
    auto alive = m_context.alive;
    try {
        QCoro::Task<Account> reading = CryptoUtils::onWorker(
            [accountJson = std::move(accountJson), home = QThread::currentThread()] {
                Account account = Account::fromJson(accountJson);
                account.state()->moveToThread(home);
                return account;
            });
        const Account imported = co_await std::move(reading);
        // Thrown inside the try block here, so it relies on the StoreClosedError handler at the
        // end to leave unwrapped.
        if (!*alive) {
            throw StoreClosedError();
        }
        QList<Account> &accounts = m_host.accountList();
        if (mode != QLatin1String("add_new")) {
            // Every other mode keeps the file's id (add_new makes a new one).
            Account::checkIdStorable(imported.id());
        }
        if (mode == QLatin1String("add_new")) {
            const Account added = withNewId(imported);
            accounts.append(added);
            const QList<Account> touched{added};
            co_await finishImport(touched);
            co_return;
        }

        // Searched only after the read has ended, since the live list could have changed during
        // that wait.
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
            // A copy is taken because the merge waits on a worker, and the iterator may no longer
            // be valid when it comes back.
            const Account matched = *it;
            // Merged on a worker from copies of both lists (the import's
            // spinner keeps the account from changing meanwhile).
            QCoro::Task<QList<TransactionEntry>> merging =
                CryptoUtils::onWorker([current = matched.state()->transactions(),
                                       incoming = imported.state()->transactions()] {
                    return mergedEntries(current, incoming);
                });
            const QList<TransactionEntry> merged = co_await std::move(merging);
            if (!*alive) {
                throw StoreClosedError();
            }
            // Only the entries are taken from the import. The account's name, currency and
            // security settings stay as they are, and the list itself needs no change, so the
            // account is not released either.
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
