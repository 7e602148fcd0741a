// Saving and loading the accounts: the sealed list in the preference store
// and in "appBox", each account's entries in "transactions".
#include "features/accounts/state/accounts_crypto.h"
#include "features/accounts/state/accounts_store.h"
#include "features/accounts/state/ledger_boxes.h"
#include "features/accounts/state/ledger_preferences.h"
#include "features/accounts/state/save_job.h"
#include "features/accounts/state/save_queue.h"
#include "features/accounts/state/stored_list_reader.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace ledger {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace {

const QString &appBox = LedgerBoxes::appBox;
const QString &transactionsBox = LedgerBoxes::transactionsBox;

// Tombstones from a stored object: every pair, value by its text form.
Tombstones tombstonesFrom(const Json &object)
{
    Tombstones result;
    for (const auto &[key, value] : object.items()) {
        result.set(json::qstring(key), json::textForm(value));
    }
    return result;
}

QString backupName(const QString &base, int n)
{
    return n == 1 ? base : base + QLatin1Char('_') + QString::number(n);
}

} // namespace

void AccountsStore::markDataRead()
{
    if (m_loadStatus == LoadStatus::Pending) {
        m_loadStatus = LoadStatus::Loaded;
    }
    openSaveGate();
}

// ---- save ----
//
// A save takes a snapshot on the UI thread (prepareSave: the account records
// and each state's values, all immutable or implicitly shared, so this costs
// the same whatever the ledger's size) and seals and writes it on the save
// queue's worker thread (writeSave), which touches nothing of the store but
// the snapshot and the shared stores. What the writes did goes back to the
// store on the UI thread (finishSave).

namespace {

void note(SaveJobState &s, const QString &prefix)
{
    s.diagnostics.append(prefix + errorText(std::current_exception()));
}

} // namespace

// Runs on the save worker.
void AccountsStore::writeSave(SaveJobState &s)
{
    LedgerPreferences &prefs = *s.preferences;
    QElapsedTimer total;
    total.start();
    if (s.backupFirst) {
        // Before anything replaces the texts the load could not read. A
        // failure here fails the save: nothing is written over them.
        s.backupKey = AccountsStore::backupUnreadData(prefs, s.boxes.get());
        s.backedUp = true;
    }

    AccountsStore::SaveTimings &timings = s.timings;
    QElapsedTimer clock;
    clock.start();
    // The text of the account list, written directly; each account's entry
    // list is kept for its own box value.
    std::vector<std::shared_ptr<const std::string>> entriesTexts;
    entriesTexts.reserve(std::size_t(s.accounts.size()));
    QHash<QString, SaveWorkerCache::Entries> kept;
    std::string plaintext = "[";
    for (const AccountSnapshot &a : std::as_const(s.accounts)) {
        std::shared_ptr<const std::string> text;
        const auto cached = s.cache->entries.constFind(a.account.id());
        if (cached != s.cache->entries.cend() && cached->generation == a.entriesGeneration) {
            text = cached->text;
        } else {
            text = std::make_shared<const std::string>(a.state.transactionsJsonText());
        }
        kept.insert(a.account.id(), {a.entriesGeneration, text});
        entriesTexts.push_back(text);
        if (plaintext.size() > 1) {
            plaintext += ',';
        }
        plaintext += a.account.jsonTextWith(a.state, *text);
    }
    plaintext += ']';
    // Accounts that are gone leave the cache.
    s.cache->entries = std::move(kept);
    timings.encodeNs += clock.nsecsElapsed();
    clock.restart();
    // ASCII, so carried as bytes to both stores.
    const QByteArray envelope = AccountsCrypto::encryptUtf8Bytes(s.key, plaintext);
    timings.sealNs += clock.nsecsElapsed();
    clock.restart();
    prefs.setStringUtf8(AccountsStore::accountsKey, envelope);
    s.listWritten = true;
    ++timings.fileWrites;
    timings.bytesWritten += envelope.size();

    const QString &tombstonesText = s.tombstonesText;
    try {
        if (prefs.getString(AccountsStore::deletedAccountsKey) != tombstonesText) {
            prefs.setString(AccountsStore::deletedAccountsKey, tombstonesText);
            ++timings.fileWrites;
            timings.bytesWritten += tombstonesText.size();
        }
    } catch (...) {
        note(s, QStringLiteral("Failed to write deleted accounts to the preference store: "));
    }
    timings.preferenceNs += clock.nsecsElapsed();
    clock.restart();

    LedgerBoxes *boxes = s.boxes.get();
    if (boxes == nullptr) {
        timings.workNs = total.nsecsElapsed();
        return;
    }
    try {
        if (boxes->isBoxOpen(appBox)) {
            boxes->putUtf8(appBox, AccountsStore::accountsKey, envelope);
            ++timings.fileWrites;
            timings.bytesWritten += envelope.size();
            try {
                const BoxRead held = boxes->get(appBox, AccountsStore::deletedAccountsKey);
                if (held.kind != BoxRead::Kind::Text || held.text != tombstonesText) {
                    boxes->put(appBox, AccountsStore::deletedAccountsKey, tombstonesText);
                    ++timings.fileWrites;
                    timings.bytesWritten += tombstonesText.size();
                }
            } catch (...) {
                note(s, QStringLiteral("Failed to persist deleted accounts to Burrow: "));
            }
        }
        timings.appBoxNs += clock.nsecsElapsed();
        clock.restart();
        if (!boxes->isBoxOpen(transactionsBox)) {
            boxes->openBox(transactionsBox);
            s.transactionsReopened = true;
        }
        for (qsizetype i = 0; i < s.accounts.size(); ++i) {
            const AccountSnapshot &a = s.accounts.at(i);
            const QString &id = a.account.id();
            if (!a.writeEntries && !s.transactionsReopened) {
                continue; // the box holds these entries already
            }
            try {
                clock.restart();
                const QByteArray sealed =
                    AccountsCrypto::encryptUtf8Bytes(s.key, *entriesTexts.at(std::size_t(i)));
                timings.sealNs += clock.nsecsElapsed();
                clock.restart();
                boxes->putUtf8(transactionsBox, AccountsStore::transactionsKeyPrefix + id, sealed);
                s.entriesWritten.insert(id);
                ++timings.fileWrites;
                timings.bytesWritten += sealed.size();
                timings.transactionsNs += clock.nsecsElapsed();
            } catch (...) {
                note(s, QStringLiteral("Failed to write transactions for ") + id +
                            QStringLiteral(": "));
            }
        }
    } catch (...) {
        note(s, QStringLiteral("Failed to write to Burrow box: "));
    }
    timings.workNs = total.nsecsElapsed();
}

void AccountsStore::prepareSave(std::function<void()> &work, std::function<void()> &finish)
{
    QElapsedTimer clock;
    clock.start();
    auto s = std::make_shared<SaveJobState>();
    // Without the key the save fails here, before anything is written.
    s->key = _requireEncryptionKey();
    s->backupFirst = m_loadStatus == LoadStatus::Failed && !m_unreadBackedUp;
    s->preferences = m_services.preferences;
    s->boxes = m_services.boxes;
    s->cache = m_saveCache;
    // A snapshot: edits made from here on go to the next save.
    s->accounts.reserve(m_accounts.size());
    for (const Account &account : std::as_const(m_accounts)) {
        const QString &id = account.id();
        s->accounts.append({account, account.stateSnapshot(), m_entriesGeneration.value(id),
                            m_entriesDirty.contains(id) || !m_entriesWritten.contains(id)});
    }
    // Marked again below when the write does not happen.
    for (const AccountSnapshot &a : std::as_const(s->accounts)) {
        if (a.writeEntries) {
            m_entriesDirty.remove(a.account.id());
        }
    }
    s->tombstonesText = json::dump(m_deletedAccounts.toJson());
    s->timings.snapshotNs = clock.nsecsElapsed();

    work = [s] { writeSave(*s); };
    finish = [this, s] { finishSave(*s); };
}

void AccountsStore::finishSave(const SaveJobState &s)
{
    if (s.backedUp) {
        m_unreadBackedUp = true;
        m_accountsBackupKeyWritten = s.backupKey;
    }
    if (s.transactionsReopened) {
        m_entriesWritten.clear();
    }
    for (const AccountSnapshot &a : s.accounts) {
        const QString &id = a.account.id();
        if (s.entriesWritten.contains(id)) {
            m_entriesWritten.insert(id);
        } else if (a.writeEntries || s.transactionsReopened) {
            m_entriesDirty.insert(id);
        }
    }
    m_lastSave = s.timings;
    if (s.listWritten) {
        qCDebug(lcStore, "save written: %d writes, %lld bytes", s.timings.fileWrites,
                static_cast<long long>(s.timings.bytesWritten));
    }
    for (const QString &line : s.diagnostics) {
        diagnose(line);
    }
    if (s.listWritten && cloudSyncAllowed() && !m_closing) {
        _scheduleSyncToCloud();
    }
}

std::optional<QString> AccountsStore::backupUnreadData(LedgerPreferences &prefs, LedgerBoxes *boxes)
{
    std::optional<QString> accountsCopy;
    const std::pair<QString, QString> pairs[] = {{accountsKey, accountsBackupKey},
                                                 {deletedAccountsKey, deletedAccountsBackupKey}};
    for (const auto &[key, base] : pairs) {
        const auto value = prefs.value(key);
        if (!value) {
            continue;
        }
        for (int n = 1;; ++n) {
            const QString name = backupName(base, n);
            const auto held = prefs.value(name);
            if (!held) {
                prefs.setValue(name, *value);
            } else if (*held != *value) {
                continue;
            }
            // Written now, or already kept under this name.
            if (key == accountsKey) {
                accountsCopy = name;
            }
            break;
        }
    }
    if (boxes == nullptr || !boxes->isBoxOpen(appBox)) {
        return accountsCopy;
    }
    for (const auto &[key, base] : pairs) {
        const BoxRead value = boxes->get(appBox, key);
        if (value.kind == BoxRead::Kind::Absent) {
            continue;
        }
        for (int n = 1;; ++n) {
            const QString name = backupName(base, n);
            const BoxRead held = boxes->get(appBox, name);
            if (held.kind == BoxRead::Kind::Absent) {
                boxes->copyValue(appBox, key, name);
            } else if (held.kind != BoxRead::Kind::Text || value.kind != BoxRead::Kind::Text ||
                       held.text != value.text) {
                continue;
            }
            if (key == accountsKey && !accountsCopy) {
                accountsCopy = name;
            }
            break;
        }
    }
    return accountsCopy;
}

// ---- load ----

namespace {

// The stored "accounts" text as UTF-8 bytes: the box's copy, or the
// preference's when the box has none. Nothing when neither holds one.
std::optional<std::string> storedAccountsText(LedgerPreferences &prefs, LedgerBoxes *boxes,
                                              bool appBoxOpen)
{
    if (appBoxOpen) {
        BoxRead r = boxes->getUtf8(appBox, AccountsStore::accountsKey);
        if (r.kind == BoxRead::Kind::Text) {
            return std::move(r.utf8);
        }
        if (r.kind != BoxRead::Kind::Absent && r.kind != BoxRead::Kind::Null) {
            throw TypeError(QStringLiteral("The stored accounts value in appBox is not text (%1)")
                                .arg(r.description));
        }
    }
    if (const auto text = prefs.getString(AccountsStore::accountsKey)) {
        return json::utf8(*text);
    }
    return std::nullopt;
}

} // namespace

AccountsStore::StoredList AccountsStore::readStoredList(LedgerPreferences &prefs,
                                                        LedgerBoxes *boxes, bool appBoxOpen,
                                                        std::optional<QByteArray> key,
                                                        QThread *home)
{
    StoredList out;
    try {
        // One buffer from here on: the sealed text is opened where it lies
        // and the list read from it, so the sealed text and the plaintext
        // are never held at once; a list as the save writes it is read
        // without a JSON tree.
        std::optional<std::string> text = storedAccountsText(prefs, boxes, appBoxOpen);
        if (!text) {
            return out;
        }
        try {
            if (!key) {
                throw StateError(QStringLiteral("Encryption key not initialized"));
            }
            AccountsCrypto::decryptUtf8InPlace(*text, *key);
        } catch (...) {
            out.diagnostics.append(QStringLiteral("Failed to decrypt accounts data: ") +
                                   errorText(std::current_exception()));
            // Read as it stands (a list stored before it was sealed); the
            // failed opening left nothing of it.
            text = storedAccountsText(prefs, boxes, appBoxOpen);
            if (!text) {
                text.emplace();
            } else {
                // The lenient text form, as a decrypted text would have.
                *text = json::utf8(QString::fromUtf8(text->data(), qsizetype(text->size())));
            }
        }
        out.present = true;
        out.accounts = StoredListReader::read(*text);
        std::string().swap(*text);
        for (const Account &account : std::as_const(out.accounts)) {
            // Made here, used on the store's thread.
            account.state()->moveToThread(home);
        }
    } catch (...) {
        out.accounts.clear();
        out.error = std::current_exception();
    }
    return out;
}

QCoro::Task<void> AccountsStore::_loadAccounts()
{
    auto alive = m_alive;
    LedgerPreferences &prefs = *m_services.preferences;
    LedgerBoxes *boxes = m_services.boxes.get();
    const bool appBoxOpen = boxes != nullptr && boxes->isBoxOpen(appBox);

    try {
        std::optional<Tombstones> stored;
        const BoxRead v = appBoxOpen ? boxes->get(appBox, deletedAccountsKey) : BoxRead{};
        if (v.kind == BoxRead::Kind::Text && !v.text.isEmpty()) {
            const Json decoded = json::parse(v.text);
            // A text that is no object means no tombstones; the preference
            // is not consulted then.
            stored = decoded.is_object() ? tombstonesFrom(decoded) : Tombstones{};
        } else if (v.kind == BoxRead::Kind::Map) {
            stored = tombstonesFrom(v.map);
        } else if (const auto text = prefs.getString(deletedAccountsKey);
                   text && !text->isEmpty()) {
            const Json decoded = json::parse(*text);
            if (decoded.is_object()) {
                stored = tombstonesFrom(decoded);
            }
        }
        if (stored) {
            // Deletions made while the load ran are kept (the later time wins).
            stored->absorb(m_deletedAccounts);
            m_deletedAccounts = *stored;
        }
    } catch (...) {
        diagnose(QStringLiteral("Failed to load deleted accounts tombstones: "),
                 std::current_exception());
    }

    // The list is read, opened and parsed on a worker: at 100k entries that
    // is most of a second the UI thread does not wait for.
    StoredList storedList;
    {
        auto reading = QtConcurrent::run([prefs = m_services.preferences, boxes = m_services.boxes,
                                          appBoxOpen, key = m_encryptionKey, home = thread()] {
            return readStoredList(*prefs, boxes.get(), appBoxOpen, key, home);
        });
        storedList = co_await reading;
    }
    if (!*alive) {
        co_return;
    }
    for (const QString &line : std::as_const(storedList.diagnostics)) {
        diagnose(line);
    }
    if (storedList.error) {
        std::rethrow_exception(storedList.error);
    }

    if (!storedList.present) {
        if (!prefs.containsKey(cloudBackupKey)) {
            // Nothing stored at all.
            markDataRead();
            co_return;
        }
        bool restored = false;
        try {
            const Json backup = json::parse(prefs.getString(cloudBackupKey).value_or(QString()));
            const auto data = backup.is_object() ? backup.find("data") : backup.end();
            if (backup.is_object() && data != backup.end() && !data->is_null()) {
                if (!data->is_string()) {
                    throw TypeError(QStringLiteral("\"data\" is not text"));
                }
                const Json list = json::parse(json::qstring(data->get<std::string>()));
                if (!list.is_array()) {
                    throw TypeError(QStringLiteral("\"data\" is not a list"));
                }
                QList<Account> read;
                for (const Json &element : list) {
                    if (!element.is_object()) {
                        throw TypeError(QStringLiteral("An account is not a JSON object"));
                    }
                    read.append(Account::fromJson(element));
                }
                for (const Account &account : read) {
                    adopt(account);
                }
                m_accounts = read + m_accounts;
                try {
                    if (boxes != nullptr) {
                        if (!boxes->isBoxOpen(transactionsBox)) {
                            boxes->openBox(transactionsBox);
                        }
                        const QList<Account> snapshot = m_accounts;
                        for (const Account &account : snapshot) {
                            const BoxRead tx =
                                boxes->get(transactionsBox, transactionsKeyPrefix + account.id());
                            if (tx.kind == BoxRead::Kind::Text) {
                                try {
                                    const Json entries = json::parse(AccountsCrypto::decryptUtf8(
                                        tx.text, _requireEncryptionKey()));
                                    if (!entries.is_array()) {
                                        throw TypeError(QStringLiteral("not a list"));
                                    }
                                    QList<TransactionEntry> loaded;
                                    for (const Json &e : entries) {
                                        loaded.append(TransactionEntry::fromJson(e));
                                    }
                                    account.state()->loadTransactions(loaded);
                                } catch (...) {
                                    diagnose(
                                        QStringLiteral("Failed to decrypt/load transactions for ") +
                                            account.id() + QStringLiteral(": "),
                                        std::current_exception());
                                }
                            } else if (tx.kind == BoxRead::Kind::EntryList &&
                                       !tx.entries.isEmpty()) {
                                try {
                                    account.state()->loadTransactions(tx.entries);
                                } catch (...) {
                                    diagnose(QStringLiteral("Failed to load transactions for ") +
                                                 account.id() + QStringLiteral(": "),
                                             std::current_exception());
                                }
                            }
                        }
                    }
                } catch (...) {
                    diagnose(QStringLiteral("Failed opening transactions box: "),
                             std::current_exception());
                }
                restored = true;
            }
        } catch (...) {
            diagnose(QStringLiteral("Failed to restore from cloud backup: "),
                     std::current_exception());
        }
        markDataRead();
        if (restored && *alive) {
            auto finish = finishLoad(
                QStringLiteral("Failed to schedule recurring notifications after restore: "));
            co_await finish;
        }
        co_return;
    }

    // Normal path: every account was read before any is taken in.
    const QList<Account> read = std::move(storedList.accounts);
    for (const Account &account : read) {
        adopt(account);
    }
    // Accounts created while the load ran stay, after the stored ones.
    m_accounts = read + m_accounts;
    markDataRead();
    auto finish =
        finishLoad(QStringLiteral("Failed to schedule recurring notifications after load: "));
    co_await finish;
}

QCoro::Task<void> AccountsStore::finishLoad(QString reminderFailurePrefix)
{
    auto alive = m_alive;
    emit changed();
    if (!*alive) {
        co_return;
    }
    co_await _applyDueRecurring();
    if (!*alive) {
        co_return;
    }
    try {
        co_await _scheduleAllRecurringNotifications();
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        diagnose(reminderFailurePrefix, std::current_exception());
    }
    if (!*alive) {
        co_return;
    }
    co_await _ensureDailyRemindersWired();
}

} // namespace ledger
