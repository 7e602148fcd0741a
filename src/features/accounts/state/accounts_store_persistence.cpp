// Saving and loading the accounts: the sealed list in the preference store
// and in "appBox", each account's entries in "transactions".
#include "features/accounts/state/accounts_crypto.h"
#include "features/accounts/state/accounts_store.h"
#include "features/accounts/state/ledger_boxes.h"
#include "features/accounts/state/ledger_preferences.h"
#include "features/accounts/state/save_queue.h"

#include <QElapsedTimer>

namespace ledger {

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

void AccountsStore::saveNow()
{
    LedgerPreferences &prefs = *m_services.preferences;
    if (m_loadStatus == LoadStatus::Failed && !m_unreadBackedUp) {
        // Before anything replaces the texts the load could not read. A
        // failure here fails the save: nothing is written over them.
        backupUnreadData();
        m_unreadBackedUp = true;
    }

    const QByteArray key = _requireEncryptionKey();
    SaveTimings timings;
    QElapsedTimer clock;
    clock.start();
    // A snapshot: edits made while this save runs go to the next one.
    const QList<Account> snapshot = m_accounts;
    // The text of the account list, written directly; each account's entry
    // list is kept for its own box value.
    std::vector<std::string> entriesTexts;
    entriesTexts.reserve(std::size_t(snapshot.size()));
    std::string plaintext = "[";
    for (const Account &account : snapshot) {
        entriesTexts.push_back(account.transactionsJsonText());
        if (plaintext.size() > 1) {
            plaintext += ',';
        }
        plaintext += account.jsonTextWith(entriesTexts.back());
    }
    plaintext += ']';
    timings.encodeNs += clock.nsecsElapsed();
    clock.restart();
    // ASCII, so carried as bytes to both stores.
    const QByteArray envelope = AccountsCrypto::encryptUtf8Bytes(key, plaintext);
    timings.sealNs += clock.nsecsElapsed();
    clock.restart();
    prefs.setStringUtf8(accountsKey, envelope);
    ++timings.fileWrites;
    timings.bytesWritten += envelope.size();

    const QString tombstonesText = json::dump(m_deletedAccounts.toJson());
    try {
        if (prefs.getString(deletedAccountsKey) != tombstonesText) {
            prefs.setString(deletedAccountsKey, tombstonesText);
            ++timings.fileWrites;
            timings.bytesWritten += tombstonesText.size();
        }
    } catch (...) {
        diagnose(QStringLiteral("Failed to write deleted accounts to the preference store: "),
                 std::current_exception());
    }
    timings.preferenceNs += clock.nsecsElapsed();
    clock.restart();

    if (LedgerBoxes *boxes = m_services.boxes.get()) {
        try {
            if (boxes->isBoxOpen(appBox)) {
                boxes->putUtf8(appBox, accountsKey, envelope);
                ++timings.fileWrites;
                timings.bytesWritten += envelope.size();
                try {
                    const BoxRead held = boxes->get(appBox, deletedAccountsKey);
                    if (held.kind != BoxRead::Kind::Text || held.text != tombstonesText) {
                        boxes->put(appBox, deletedAccountsKey, tombstonesText);
                        ++timings.fileWrites;
                        timings.bytesWritten += tombstonesText.size();
                    }
                } catch (...) {
                    diagnose(QStringLiteral("Failed to persist deleted accounts to Burrow: "),
                             std::current_exception());
                }
            }
            timings.appBoxNs += clock.nsecsElapsed();
            clock.restart();
            if (!boxes->isBoxOpen(transactionsBox)) {
                boxes->openBox(transactionsBox);
                m_entriesWritten.clear();
            }
            for (qsizetype i = 0; i < snapshot.size(); ++i) {
                const QString &id = snapshot.at(i).id();
                if (!m_entriesDirty.contains(id) && m_entriesWritten.contains(id)) {
                    continue; // the box holds these entries already
                }
                try {
                    clock.restart();
                    const QByteArray sealed =
                        AccountsCrypto::encryptUtf8Bytes(key, entriesTexts.at(std::size_t(i)));
                    timings.sealNs += clock.nsecsElapsed();
                    clock.restart();
                    boxes->putUtf8(transactionsBox, transactionsKeyPrefix + id, sealed);
                    m_entriesDirty.remove(id);
                    m_entriesWritten.insert(id);
                    ++timings.fileWrites;
                    timings.bytesWritten += sealed.size();
                    timings.transactionsNs += clock.nsecsElapsed();
                } catch (...) {
                    diagnose(QStringLiteral("Failed to write transactions for ") + id +
                                 QStringLiteral(": "),
                             std::current_exception());
                }
            }
        } catch (...) {
            diagnose(QStringLiteral("Failed to write to Burrow box: "), std::current_exception());
        }
    }
    m_lastSave = timings;

    if (cloudSyncAllowed()) {
        _scheduleSyncToCloud();
    }
}

void AccountsStore::backupUnreadData()
{
    LedgerPreferences &prefs = *m_services.preferences;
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
                break;
            }
            if (*held == *value) {
                break; // already kept
            }
        }
    }
    LedgerBoxes *boxes = m_services.boxes.get();
    if (boxes == nullptr || !boxes->isBoxOpen(appBox)) {
        return;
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
                break;
            }
            if (held.kind == BoxRead::Kind::Text && value.kind == BoxRead::Kind::Text &&
                held.text == value.text) {
                break;
            }
        }
    }
}

// ---- load ----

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

    std::optional<QString> a;
    if (appBoxOpen) {
        const BoxRead r = boxes->get(appBox, accountsKey);
        if (r.kind == BoxRead::Kind::Text) {
            a = r.text;
        } else if (r.kind != BoxRead::Kind::Absent && r.kind != BoxRead::Kind::Null) {
            throw TypeError(QStringLiteral("The stored accounts value in appBox is not text (%1)")
                                .arg(r.description));
        }
    }
    if (!a) {
        a = prefs.getString(accountsKey);
    }
    std::optional<std::string> p;
    if (a) {
        try {
            p = AccountsCrypto::decryptUtf8(*a, _requireEncryptionKey());
        } catch (...) {
            diagnose(QStringLiteral("Failed to decrypt accounts data: "), std::current_exception());
            p = json::utf8(*a);
        }
    }

    if (!p) {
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

    // Normal path: every account is read before any is taken in.
    const Json list = json::parse(*p);
    if (!list.is_array()) {
        throw TypeError(QStringLiteral("The stored accounts are not a list"));
    }
    QList<Account> read;
    read.reserve(qsizetype(list.size()));
    for (const Json &element : list) {
        if (!element.is_object()) {
            throw TypeError(QStringLiteral("A stored account is not a JSON object"));
        }
        read.append(Account::fromJson(element));
    }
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
