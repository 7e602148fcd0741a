// Saving and loading the accounts: the sealed list in the preference store
// and in "appBox", each account's entries in "transactions".
#include "ledger/store/store_persistence.h"

#include "ledger/storage/accounts_crypto.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/storage/stored_list_reader.h"
#include "ledger/store/save_job.h"

#include <QHash>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <vector>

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

StorePersistence::StorePersistence(Host &host, StoreUnitContext context,
                                   std::shared_ptr<LedgerPreferences> preferences,
                                   std::shared_ptr<LedgerBoxes> boxes)
    : m_host(host)
    , m_context(std::move(context))
    , m_preferences(std::move(preferences))
    , m_boxes(std::move(boxes))
    , m_saveCache(std::make_shared<SaveWorkerCache>())
{
}

StorePersistence::~StorePersistence()
{
    m_entriesBoxOpening.waitForFinished();
    m_entryTextsMaking.waitForFinished();
}

void StorePersistence::markEntriesDirty(const QString &accountId)
{
    m_entriesDirty.insert(accountId);
}

void StorePersistence::forgetEntriesWritten()
{
    m_entriesWritten.clear();
}

void StorePersistence::markNothingUnread()
{
    m_unreadBackedUp = true;
}

// ---- save ----
//
// A save takes a snapshot on the UI thread (snapshot: the account records
// and each state's values, all immutable or implicitly shared, so this costs
// the same whatever the ledger's size) and seals and writes it on the save
// queue's worker thread (writeSave, in store_save_write.cpp), which touches
// nothing of the store but the snapshot and the shared stores. What the
// writes did goes back on the UI thread (finishSave).

std::shared_ptr<SaveJobState> StorePersistence::snapshot()
{
    auto s = std::make_shared<SaveJobState>();
    // Without the key the save fails here, before anything is written.
    s->key = m_host.requireEncryptionKey();
    s->backupFirst = m_host.loadFailed() && !m_unreadBackedUp;
    s->preferences = m_preferences;
    s->boxes = m_boxes;
    s->cache = m_saveCache;
    // A snapshot: edits made from here on go to the next save.
    const QList<Account> &accounts = m_host.accountList();
    s->accounts.reserve(accounts.size());
    for (const Account &account : accounts) {
        const QString &id = account.id();
        s->accounts.append({account, account.stateSnapshot(),
                            m_entriesDirty.contains(id) || !m_entriesWritten.contains(id)});
    }
    // Marked again below when the write does not happen.
    for (const AccountSnapshot &a : std::as_const(s->accounts)) {
        if (a.writeEntries) {
            m_entriesDirty.remove(a.account.id());
        }
    }
    s->tombstonesText = json::dump(m_host.accountTombstones().toJson());
    s->saveCount = ++m_saveCount;
    return s;
}

void StorePersistence::finishSave(const SaveJobState &s)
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
    if (s.listWritten) {
        qCDebug(lcStore, "save written");
    }
    for (const QString &line : s.diagnostics) {
        m_context.diagnose(line);
    }
}

std::optional<QString> StorePersistence::backupUnreadData(LedgerPreferences &prefs,
                                                          LedgerBoxes *boxes)
{
    std::optional<QString> accountsCopy;
    const std::pair<QString, QString> pairs[] = {
        {AccountsStore::accountsKey, AccountsStore::accountsBackupKey},
        {AccountsStore::deletedAccountsKey, AccountsStore::deletedAccountsBackupKey}};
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
            if (key == AccountsStore::accountsKey) {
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
            if (key == AccountsStore::accountsKey && !accountsCopy) {
                accountsCopy = name;
            }
            break;
        }
    }
    return accountsCopy;
}

// ---- load ----

StorePersistence::StoredList StorePersistence::readStoredList(LedgerPreferences &prefs,
                                                              LedgerBoxes *boxes, bool appBoxOpen,
                                                              std::optional<QByteArray> key,
                                                              QThread *home)
{
    StoredList out;
    try {
        out.highestSaveCount = highestSaveCount(prefs, boxes, appBoxOpen);
        // One buffer from here on: the sealed text is opened where it lies
        // and the list read from it, so the sealed text and the plaintext
        // are never held at once; a list as the save writes it is read
        // without a JSON tree.
        OpenedCopy opened;
        try {
            opened = openNewestCopy(prefs, boxes, appBoxOpen, key);
        } catch (...) {
            dropKeptCopies(prefs, boxes);
            throw;
        }
        out.diagnostics = std::move(opened.diagnostics);
        if (!opened.present) {
            // The cloud's copy in the preference store may be read next.
            return out;
        }
        // Each copy was read once: what the stores kept of them goes before
        // the list is parsed.
        dropKeptCopies(prefs, boxes);
        out.present = true;
        out.source = opened.source;
        out.accounts = StoredListReader::read(opened.plaintext);
        std::string().swap(opened.plaintext);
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

void StorePersistence::dropKeptCopies(LedgerPreferences &prefs, LedgerBoxes *boxes)
{
    prefs.dropKeptTexts();
    if (boxes != nullptr) {
        boxes->dropKeptTexts(appBox);
    }
}

void StorePersistence::dropKeptCopies()
{
    dropKeptCopies(*m_preferences, m_boxes.get());
}

QFuture<StorePersistence::StoredList>
StorePersistence::readStoredListInBackground(bool appBoxOpen, std::optional<QByteArray> key,
                                             QThread *home) const
{
    return QtConcurrent::run(
        [prefs = m_preferences, boxes = m_boxes, appBoxOpen, key = std::move(key), home] {
            return readStoredList(*prefs, boxes.get(), appBoxOpen, key, home);
        });
}

bool StorePersistence::appBoxOpen() const
{
    return m_boxes != nullptr && m_boxes->isBoxOpen(appBox);
}

std::optional<Tombstones> StorePersistence::readTombstones(bool appBoxOpen, StoredCopy source) const
{
    LedgerPreferences &prefs = *m_preferences;
    LedgerBoxes *boxes = m_boxes.get();
    std::optional<Tombstones> stored;
    // The tombstones of the list the load took: the preference copy's, or
    // the box's (the preference's when the box holds none).
    const BoxRead v = appBoxOpen && source == StoredCopy::AppBox
                          ? boxes->get(appBox, AccountsStore::deletedAccountsKey)
                          : BoxRead{};
    if (v.kind == BoxRead::Kind::Text && !v.text.isEmpty()) {
        const Json decoded = json::parse(v.text);
        // A text that is no object means no tombstones; the preference
        // is not consulted then.
        stored = decoded.is_object() ? tombstonesFrom(decoded) : Tombstones{};
    } else if (v.kind == BoxRead::Kind::Map) {
        stored = tombstonesFrom(v.map);
    } else if (const auto text = prefs.getString(AccountsStore::deletedAccountsKey);
               text && !text->isEmpty()) {
        const Json decoded = json::parse(*text);
        if (decoded.is_object()) {
            stored = tombstonesFrom(decoded);
        }
    }
    return stored;
}

bool StorePersistence::hasCloudBackup() const
{
    return m_preferences->containsKey(AccountsStore::cloudBackupKey);
}

std::optional<QList<Account>> StorePersistence::readCloudBackup() const
{
    LedgerPreferences &prefs = *m_preferences;
    const Json backup =
        json::parse(prefs.getString(AccountsStore::cloudBackupKey).value_or(QString()));
    const auto data = backup.is_object() ? backup.find("data") : backup.end();
    if (!backup.is_object() || data == backup.end() || data->is_null()) {
        return std::nullopt;
    }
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
    return read;
}

void StorePersistence::loadStoredEntries(const QList<Account> &accounts) const
{
    LedgerBoxes *boxes = m_boxes.get();
    try {
        if (boxes != nullptr) {
            if (!boxes->isBoxOpen(transactionsBox)) {
                boxes->openBox(transactionsBox);
            }
            for (const Account &account : accounts) {
                const BoxRead tx = boxes->get(transactionsBox,
                                              AccountsStore::transactionsKeyPrefix + account.id());
                if (tx.kind == BoxRead::Kind::Text) {
                    try {
                        const Json entries = json::parse(
                            AccountsCrypto::decryptUtf8(tx.text, m_host.requireEncryptionKey()));
                        if (!entries.is_array()) {
                            throw TypeError(QStringLiteral("not a list"));
                        }
                        QList<TransactionEntry> loaded;
                        for (const Json &e : entries) {
                            loaded.append(TransactionEntry::fromJson(e));
                        }
                        account.state()->loadTransactions(loaded);
                    } catch (...) {
                        m_context.diagnose(
                            QStringLiteral("Failed to decrypt/load transactions for ") +
                                account.id() + QStringLiteral(": "),
                            std::current_exception());
                    }
                } else if (tx.kind == BoxRead::Kind::EntryList && !tx.entries.isEmpty()) {
                    try {
                        account.state()->loadTransactions(tx.entries);
                    } catch (...) {
                        m_context.diagnose(QStringLiteral("Failed to load transactions for ") +
                                               account.id() + QStringLiteral(": "),
                                           std::current_exception());
                    }
                }
            }
        }
    } catch (...) {
        m_context.diagnose(QStringLiteral("Failed opening transactions box: "),
                           std::current_exception());
    }
}

void StorePersistence::openEntriesBoxInBackground()
{
    if (m_boxes == nullptr || m_entriesBoxOpening.isRunning() ||
        m_boxes->isBoxOpen(transactionsBox)) {
        return;
    }
    m_entriesBoxOpening = QtConcurrent::run([boxes = m_boxes] {
        try {
            boxes->openBox(transactionsBox);
        } catch (...) {
        }
    });
}

void StorePersistence::prepareEntryTextsInBackground(const QList<Account> &accounts)
{
    if (m_entryTextsMaking.isRunning()) {
        return;
    }
    // Snapshots: immutable lists the worker may read while edits go on.
    QList<AccountStateSnapshot> states;
    states.reserve(accounts.size());
    for (const Account &account : accounts) {
        states.append(account.stateSnapshot());
    }
    m_entryTextsMaking = QtConcurrent::run([states = std::move(states)] {
        for (const AccountStateSnapshot &state : states) {
            for (const TransactionEntry &entry : state.transactions) {
                (void)entry.jsonText();
            }
        }
    });
}

} // namespace ledger
