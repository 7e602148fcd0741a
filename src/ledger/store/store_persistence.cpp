// Saving and loading the accounts: the sealed list in the preference store
// and in "appBox", each account's entries in "transactions".
#include "ledger/store/store_persistence.h"

#include "ledger/storage/accounts_crypto.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/save_job.h"
#include "ledger/storage/stored_list_reader.h"

#include <QHash>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <future>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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
// queue's worker thread (writeSave), which touches nothing of the store but
// the snapshot and the shared stores. What the writes did goes back on the
// UI thread (finishSave).

namespace {

void note(SaveJobState &s, const QString &prefix)
{
    s.diagnostics.append(prefix + errorText(std::current_exception()));
}

} // namespace

namespace {

// The box writes of a save, on their own thread beside the preference write.
// They keep their own diagnostics, which join the save's after.
struct BoxWrites
{
    QStringList diagnostics;
    bool transactionsReopened = false;
    QSet<QString> entriesWritten;

    void note(const QString &prefix)
    {
        diagnostics.append(prefix + errorText(std::current_exception()));
    }
};

// An account's sealed entry list, or why it could not be sealed.
struct SealedEntries
{
    std::optional<QByteArray> envelope;
    std::exception_ptr error;
};

} // namespace

namespace {

// Gives a save's buffers back once the save has ended: the list's text, and
// (through its destructor, after every other buffer of the save is gone)
// the memory a large save freed, which glibc would otherwise keep.
struct SaveBuffersRelease
{
    SaveJobState &s;
    ~SaveBuffersRelease()
    {
        std::string &plaintext = s.cache->plaintext;
        const bool large = plaintext.capacity() >= largeSaveBytes;
        std::string().swap(plaintext);
#ifdef __GLIBC__
        if (large) {
            malloc_trim(0);
        }
#endif
    }
    static constexpr std::size_t largeSaveBytes = 1 << 20;
};

} // namespace

// Runs on the save worker.
void StorePersistence::writeSave(SaveJobState &s)
{
    // Declared first, so it runs after every other buffer below is freed.
    const SaveBuffersRelease release{s};
    LedgerPreferences &prefs = *s.preferences;
    if (s.backupFirst) {
        // Before anything replaces the texts the load could not read. A
        // failure here fails the save: nothing is written over them.
        s.backupKey = backupUnreadData(prefs, s.boxes.get());
        s.backedUp = true;
    }

    // The text of the account list, written directly into the buffer kept
    // from the last save; each account's entry list is sealed for its own box
    // value from where it lies in that text.
    std::string &plaintext = s.cache->plaintext;
    plaintext.clear();
    std::vector<std::pair<std::size_t, std::size_t>> entriesSpans;
    entriesSpans.reserve(std::size_t(s.accounts.size()));
    plaintext += '[';
    for (const AccountSnapshot &a : std::as_const(s.accounts)) {
        if (plaintext.size() > 1) {
            plaintext += ',';
        }
        std::size_t begin = 0;
        std::size_t end = 0;
        a.account.appendJsonText(plaintext, a.state, &begin, &end);
        entriesSpans.emplace_back(begin, end);
    }
    plaintext += ']';
    const auto entriesText = [&](qsizetype i) {
        const auto [begin, end] = entriesSpans.at(std::size_t(i));
        return std::string_view(plaintext).substr(begin, end - begin);
    };

    LedgerBoxes *boxes = s.boxes.get();
    // The entry lists the transactions box will take are sealed on a second
    // thread while this one seals the account list. All of them when the box
    // is to be opened again (it is written whole then).
    const bool reopening = boxes != nullptr && !boxes->isBoxOpen(transactionsBox);
    std::vector<SealedEntries> sealedEntries(std::size_t(s.accounts.size()));
    auto entriesSealing = std::async(std::launch::async, [&] {
        if (boxes == nullptr) {
            return;
        }
        for (qsizetype i = 0; i < s.accounts.size(); ++i) {
            if (!s.accounts.at(i).writeEntries && !reopening) {
                continue;
            }
            SealedEntries &out = sealedEntries.at(std::size_t(i));
            try {
                out.envelope = AccountsCrypto::encryptUtf8Bytes(s.key, entriesText(i));
            } catch (...) {
                out.error = std::current_exception();
            }
        }
    });
    QByteArray envelope;
    try {
        // ASCII, so carried as bytes to both stores.
        envelope = AccountsCrypto::encryptUtf8Bytes(s.key, plaintext);
    } catch (...) {
        entriesSealing.wait();
        throw;
    }
    entriesSealing.wait();

    const QString &tombstonesText = s.tombstonesText;
    const QByteArray tombstonesUtf8 = tombstonesText.toUtf8();
    bool tombstonesChanged = false;
    std::exception_ptr tombstonesReadError;
    try {
        tombstonesChanged = prefs.getString(AccountsStore::deletedAccountsKey) != tombstonesText;
    } catch (...) {
        tombstonesReadError = std::current_exception();
    }

    // The boxes are written beside the preference file, from the moment its
    // write is under way: a preference write that cannot even start leaves
    // them as they were and fails the save.
    // "appBox" and "transactions" are written side by side, each on its own
    // thread: their syncs overlap.
    BoxWrites box;
    BoxWrites entriesBox;
    // The save's mark names the envelope it belongs to, in both copies.
    const std::optional<QString> iv =
        envelopeIv(std::string_view(envelope.constData(), std::size_t(envelope.size())));
    const QByteArray mark = SaveMark{s.saveCount, iv.value_or(QString())}.toText();
    // A failed "accounts" write to "appBox" fails the save: the load may read
    // that copy.
    std::exception_ptr appBoxFailure;
    const auto writeAppBox = [&] {
        try {
            if (boxes->isBoxOpen(appBox)) {
                std::optional<QByteArray> tombstones;
                try {
                    const BoxRead held = boxes->get(appBox, AccountsStore::deletedAccountsKey);
                    if (held.kind != BoxRead::Kind::Text || held.text != tombstonesText) {
                        tombstones = tombstonesUtf8;
                    }
                } catch (...) {
                    tombstones = tombstonesUtf8;
                }
                writeBoxCopy(*boxes, envelope, mark, tombstones);
            }
        } catch (...) {
            appBoxFailure = std::current_exception();
            box.note(QStringLiteral("Failed to write to Burrow box: "));
        }
    };
    const auto writeEntries = [&] {
        BoxWrites &out = entriesBox;
        try {
            if (!boxes->isBoxOpen(transactionsBox)) {
                boxes->openBox(transactionsBox);
                out.transactionsReopened = true;
            }
            for (qsizetype i = 0; i < s.accounts.size(); ++i) {
                const AccountSnapshot &a = s.accounts.at(i);
                const QString &id = a.account.id();
                if (!a.writeEntries && !out.transactionsReopened) {
                    continue; // the box holds these entries already
                }
                try {
                    SealedEntries &sealed = sealedEntries.at(std::size_t(i));
                    if (sealed.error) {
                        std::rethrow_exception(sealed.error);
                    }
                    if (!sealed.envelope) {
                        sealed.envelope = AccountsCrypto::encryptUtf8Bytes(s.key, entriesText(i));
                    }
                    boxes->putUtf8(transactionsBox, AccountsStore::transactionsKeyPrefix + id,
                                   *sealed.envelope);
                    out.entriesWritten.insert(id);
                    sealed.envelope.reset();
                } catch (...) {
                    out.note(QStringLiteral("Failed to write transactions for ") + id +
                             QStringLiteral(": "));
                }
            }
        } catch (...) {
            out.note(QStringLiteral("Failed to write to Burrow box: "));
        }
    };
    std::future<void> appBoxWriting;
    std::future<void> entriesWriting;
    const auto startBoxes = [&] {
        if (boxes != nullptr) {
            appBoxWriting = std::async(std::launch::async, writeAppBox);
            entriesWriting = std::async(std::launch::async, writeEntries);
        }
    };
    const auto joinBoxes = [&] {
        for (std::future<void> *writing : {&appBoxWriting, &entriesWriting}) {
            if (writing->valid()) {
                writing->wait();
            }
        }
        box.diagnostics.append(entriesBox.diagnostics);
        s.transactionsReopened = entriesBox.transactionsReopened;
        s.entriesWritten = entriesBox.entriesWritten;
    };

    // "accounts", its mark and, when they changed, "deleted_accounts" in one
    // write.
    QList<QPair<QString, QByteArray>> values{{AccountsStore::accountsKey, envelope},
                                             {storedKeys::accountsSaveMark, mark}};
    if (tombstonesChanged) {
        values.append({AccountsStore::deletedAccountsKey, tombstonesUtf8});
    }
    const LedgerPreferences::BatchResult written = prefs.setStringsUtf8(values, startBoxes);
    if (written.stored == 0) {
        // The save fails; what the boxes took (when the write failed late)
        // is still recorded.
        joinBoxes();
        s.diagnostics.append(box.diagnostics);
        std::rethrow_exception(written.error);
    }
    s.listWritten = true;
    if (written.error || tombstonesReadError) {
        try {
            std::rethrow_exception(written.error ? written.error : tombstonesReadError);
        } catch (...) {
            note(s, QStringLiteral("Failed to write deleted accounts to the preference store: "));
        }
    }
    if (boxes == nullptr) {
        return;
    }
    if (!appBoxWriting.valid()) {
        // The store never said it had started.
        writeAppBox();
        writeEntries();
    }
    joinBoxes();
    s.diagnostics.append(box.diagnostics);
    if (appBoxFailure) {
        std::rethrow_exception(appBoxFailure);
    }
}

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
        OpenedCopy opened = openNewestCopy(prefs, boxes, appBoxOpen, key);
        out.diagnostics = std::move(opened.diagnostics);
        if (!opened.present) {
            return out;
        }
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
