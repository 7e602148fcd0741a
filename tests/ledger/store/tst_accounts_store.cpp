/*
 * Follows an AccountsStore from start to close: loading, saving, failures, import, export, wiping,
 * and closing in the middle of a save. For each test, init() makes a new folder, key storage,
 * preference store and set of boxes; makeStore() hands them to a store, so a test can close one
 * store and open another over the same data. Saves run on a worker that writes the preference copy
 * before the box copy, so a test awaits waitForSaves() before it reads what was stored. Failures
 * are set up in the preference wrapper, the boxes, the key storage or the file layer.
 */
#include "burrow/burrow.h"
#include "burrow/file_error.h"
#include "ledger/storage/accounts_crypto.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/storage/stored_copies.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/save_queue.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/date_time_testing.h"
#include "ledger/util/wait_for_task.h"
#include "memory_protected_storage.h"
#include "platform/fault_file_layer.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "work_waits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <ctime>
#include <qcoro/qcorotask.h>
#include <thread>

using namespace ledger;

namespace {

// The preference store with one key's writes made to fail.
class FaultPreferences final : public LedgerPreferences
{
public:
    // Shares the real store: what is written through the wrapper can be read from the inner store,
    // and the other way round.
    explicit FaultPreferences(std::shared_ptr<LedgerPreferences> inner)
        : m_inner(std::move(inner))
    {
    }
    // The key whose writes throw. It has no lock and a save may read it on the worker, so change
    // it between saves.
    QString failWritesOf;

    std::optional<QString> getString(const QString &key) override
    {
        return m_inner->getString(key);
    }
    // Throws before the inner store is reached, so the key keeps its former value.
    void setString(const QString &key, const QString &value) override
    {
        if (key == failWritesOf) {
            throw platform::PreferenceWriteError("disk full");
        }
        m_inner->setString(key, value);
    }
    std::optional<PreferenceValue> value(const QString &key) override
    {
        return m_inner->value(key);
    }
    void setValue(const QString &key, const PreferenceValue &value) override
    {
        if (key == failWritesOf) {
            throw platform::PreferenceWriteError("disk full");
        }
        m_inner->setValue(key, value);
    }
    BatchResult setStringsUtf8(const QList<QPair<QString, QByteArray>> &values,
                               const std::function<void()> &started) override
    {
        // The real store's single write unless a key is to fail; then one
        // write per key, the failing one throwing.
        if (std::none_of(values.begin(), values.end(),
                         [this](const auto &v) { return v.first == failWritesOf; })) {
            return m_inner->setStringsUtf8(values, started);
        }
        // Names the base class's version, since a plain call would come back to this one. It
        // writes through the setters above, so the keys before the failing one are still written.
        return LedgerPreferences::setStringsUtf8(values, started);
    }
    bool containsKey(const QString &key) override { return m_inner->containsKey(key); }
    void clear() override { m_inner->clear(); }

private:
    std::shared_ptr<LedgerPreferences> m_inner;
};

// Counts the seams the cloud copy and the reminders fill in.
class TestStore final : public AccountsStore
{
public:
    using AccountsStore::AccountsStore;
    // The overrides below only count and do not call the base class, so no upload or reminder is
    // started by a test.
    int uploadsScheduled = 0;
    int templatesScheduled = 0;
    // The ids of the entries handed over for a reminder, in the order of the calls.
    QStringList templateIds;
    // The sign-in changes that reached the handler. The ones still held back during startup are
    // not in here.
    QList<std::optional<QString>> authEvents;

    // Makes the inherited pass over due entries callable from a test.
    QCoro::Task<void> applyDueRecurring() { return _applyDueRecurring(); }

protected:
    void _scheduleSyncToCloud() override { ++uploadsScheduled; }
    QCoro::Task<void> _handleAuthStateChanged(std::optional<QString> uid) override
    {
        authEvents.append(uid);
        co_return;
    }
    // Takes the entry by value: a coroutine may outlive its caller's arguments, and a copy lives
    // in its own frame.
    QCoro::Task<void> _scheduleNotificationForTemplate(QString, TransactionEntry entry) override
    {
        ++templatesScheduled;
        templateIds.append(entry.id());
        co_return;
    }
};

// Setting TZ is not enough, since the C library reads it again only at tzset(). The change holds
// for the whole process.
void useZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

// The text has to parse, as the result is used unchecked. Without an offset it is read as local
// time, so the zone must be set before.
qint64 localMicros(const QString &text)
{
    return DateTime::parse(text)->microsecondsSinceEpoch();
}

// Returns once the account exists in memory; its save may still be to come.
Account create(AccountsStore &store, const QString &name, const QString &currency)
{
    return waitForTask(store.createAccount(name, currency));
}

QString titleOf(const Json &entry)
{
    return json::qstring(entry.at("title").get<std::string>());
}

} // namespace

class TestAccountsStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<MemoryProtectedStorage> m_storage;
    // The store below the wrapper. Tests write through it to lay out stored data that failWritesOf
    // cannot block.
    std::shared_ptr<platform::PreferenceStore> m_platformPrefs;
    // What the store under test gets: m_platformPrefs seen through the failing wrapper.
    std::shared_ptr<FaultPreferences> m_prefs;
    std::shared_ptr<MemoryLedgerBoxes> m_boxes;
    QStringList m_diagnostics;
    // Microseconds since the epoch, the value the next reading of the clock returns.
    qint64 m_clock = 0;

    // The store is still starting when this returns, which is what the tests of the startup need;
    // the others use startedStore().
    std::unique_ptr<TestStore> makeStore()
    {
        AccountsStoreServices services;
        services.protectedStorage = m_storage;
        services.preferences = m_prefs;
        services.boxes = m_boxes;
        services.diagnostics = [this](const QString &line) { m_diagnostics << line; };
        return std::make_unique<TestStore>(services);
    }

    // Waits until the load has ended, be it well or badly; loadStatus() then tells which.
    std::unique_ptr<TestStore> startedStore()
    {
        auto store = makeStore();
        waitForTask(store->whenStarted());
        return store;
    }

    QByteArray deviceKey() const
    {
        return QByteArray::fromBase64(m_storage->values.value("data_encryption_key").toLatin1());
    }

    // Reads the preference copy from the outside, with the key in the key storage. It throws if
    // the list is not sealed under that key, so using it also checks the sealing.
    Json openPreferenceAccounts() const
    {
        return json::parse(AccountsCrypto::decrypt(*m_prefs->getString("accounts"), deviceKey()));
    }

    // Gives an empty string both for a missing value and for one that is not text.
    QString boxText(const QString &box, const QString &key) const
    {
        const BoxRead value = m_boxes->get(box, key);
        return value.kind == BoxRead::Kind::Text ? value.text : QString();
    }

    // Always a spending without a note; a test varies the title, amount, date and recurrence.
    static AccountsStore::EntryValues entry(const QString &title, double amount, DateTime date,
                                            bool recurring = false, qint64 days = 30)
    {
        AccountsStore::EntryValues v;
        v.category = TransactionCategory::Spend;
        v.amount = amount;
        v.title = title;
        v.date = date;
        v.recurring = recurring;
        v.recurrenceDays = days;
        return v;
    }

    void setClock(const QString &localText)
    {
        m_clock = localMicros(localText);
        // Each reading moves the clock on by a microsecond, so two stamps taken one after the
        // other differ and keep their order.
        setClockForTesting([this] { return m_clock++; });
    }

private slots:
    // Comes before the first init(), whose clock text is read as local time.
    void initTestCase() { useZone("Europe/Berlin"); }

    void init()
    {
        // Replacing the object also removes the last test's folder.
        m_dir = std::make_unique<QTemporaryDir>();
        m_storage = std::make_shared<MemoryProtectedStorage>();
        m_platformPrefs = platform::PreferenceStore::openFile(m_dir->filePath("prefs.json"));
        m_prefs =
            std::make_shared<FaultPreferences>(LedgerPreferences::fromPlatform(m_platformPrefs));
        m_boxes = std::make_shared<MemoryLedgerBoxes>();
        m_boxes->openBox(LedgerBoxes::appBox);
        m_diagnostics.clear();
        // Noon on 5 April 2026, a week after the clocks went forward, so due entries can be
        // stepped across the change.
        setClock("2026-04-05T12:00:00");
    }

    // The clock function points into this object and must not be left installed.
    void cleanup() { setClockForTesting({}); }

    // ---- saving ----

    void saveSealsTheListInEveryPlace()
    {
        auto store = startedStore();
        // A 32-byte key in base64: eleven groups of four characters.
        QVERIFY(m_storage->values.value("data_encryption_key").size() == 44);
        const Account account = create(*store, "Main", "EUR");
        waitForTask(
            store->addTransaction(account.id(), entry("Groceries secret", 12, DateTime::now())));
        // No account has this id, but the deletion is recorded all the same. It gives the save a
        // tombstone to write.
        waitForTask(store->deleteAccount("gone"));
        waitForTask(store->waitForSaves());

        const Json list = openPreferenceAccounts();
        QVERIFY(list.size() == 1);
        QCOMPARE(titleOf(list[0]["state"]["transactions"][0]), QString("Groceries secret"));
        // Both places hold the very same envelope: the list is sealed once and written twice.
        QCOMPARE(boxText(LedgerBoxes::appBox, "accounts"), *m_prefs->getString("accounts"));
        // Parsed without decrypting: the tombstones are stored as plain JSON, unlike the accounts.
        QVERIFY(json::parse(*m_prefs->getString("deleted_accounts")).begin().key() == "gone");
        QCOMPARE(boxText(LedgerBoxes::appBox, "deleted_accounts"),
                 *m_prefs->getString("deleted_accounts"));
        // The entries have a third copy, a sealed list of their own for each account.
        const Json tx = json::parse(AccountsCrypto::decrypt(
            boxText(LedgerBoxes::transactionsBox, "tx_" + account.id()), deviceKey()));
        QCOMPARE(titleOf(tx[0]), QString("Groceries secret"));

        // Looks at the raw bytes on the disk, where the title must not appear in clear.
        QFile file(m_dir->filePath("prefs.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("Groceries"));
        QVERIFY(store->uploadsScheduled > 0);
    }

    // Each row names one write that fails, the writes that must still have happened, whether an
    // upload follows, and whether the save as a whole counts as failed.
    void saveFailureAtEachStep_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("accountsWritten");
        QTest::addColumn<bool>("boxWritten");
        QTest::addColumn<bool>("txWritten");
        QTest::addColumn<bool>("uploadScheduled");
        QTest::addColumn<QString>("diagnostic");

        QTest::addColumn<bool>("saveFails");

        // The preference copy is written first. When it fails, the save stops there and neither a
        // box nor the upload is reached.
        QTest::newRow("preference accounts") << "pref:accounts" << false << false << false << false
                                             << "Failed to save account: disk full" << true;
        QTest::newRow("preference tombstones")
            << "pref:deleted_accounts" << true << true << true << true
            << "Failed to write deleted accounts to the preference store: disk full" << false;
        // The load may read the box's copy: a save that could not write it
        // fails (and is tried again); the entry lists go to "transactions"
        // beside it, and the upload follows the preference copy.
        QTest::newRow("box accounts") << "box:accounts" << true << false << true << true
                                      << "Failed to write to Burrow box: disk full" << true;
        // The tombstones go in the same batch as the list.
        QTest::newRow("box tombstones") << "box:deleted_accounts" << true << false << true << true
                                        << "Failed to write to Burrow box: disk full" << true;
        // The main list, which holds the entries as well, has been written by then, so losing this
        // extra copy is logged and does not fail the save.
        QTest::newRow("one account's entries") << "box:tx_" << true << true << false << true
                                               << "Failed to write transactions for " << false;
    }

    void saveFailureAtEachStep()
    {
        QFETCH(QString, failing);
        QFETCH(bool, accountsWritten);
        QFETCH(bool, boxWritten);
        QFETCH(bool, txWritten);
        QFETCH(bool, uploadScheduled);
        QFETCH(QString, diagnostic);
        QFETCH(bool, saveFails);

        // Started before the failure is set up, so that only the saves below are hit.
        auto store = startedStore();
        // The part after the colon is the key; the part before it tells which store is to fail.
        const QString target = failing.section(QLatin1Char(':'), 1);
        if (failing.startsWith("pref:")) {
            m_prefs->failWritesOf = target;
        } else {
            // Called before the box changes, so throwing here leaves the old value in place.
            m_boxes->failBeforeWrite = [target](const QString &, const QString &key) {
                if (key == target ||
                    (target == "tx_" && key.startsWith("tx_") && !key.endsWith("second"))) {
                    throw std::runtime_error("disk full");
                }
            };
        }
        // Leaves a tombstone, so that the rows about "deleted_accounts" have a write to fail.
        waitForTask(store->deleteAccount("old"));
        const Account account = create(*store, "Main", "EUR");
        waitForTask(store->waitForSaves());

        QCOMPARE(m_prefs->containsKey("accounts"), accountsWritten);
        QCOMPARE(m_boxes->containsKey(LedgerBoxes::appBox, "accounts"), boxWritten);
        // Asks first whether the box is open: init() opens the app box only, and a save that
        // stopped early may not have come to this one.
        QCOMPARE(m_boxes->isBoxOpen(LedgerBoxes::transactionsBox) &&
                     m_boxes->containsKey(LedgerBoxes::transactionsBox, "tx_" + account.id()),
                 txWritten);
        QCOMPARE(store->uploadsScheduled > 0, uploadScheduled);
        // Compares beginnings, because some messages go on with details that differ from run to
        // run.
        QVERIFY2(std::any_of(m_diagnostics.begin(), m_diagnostics.end(),
                             [&](const QString &l) { return l.startsWith(diagnostic); }),
                 qPrintable(m_diagnostics.join('\n')));
        QCOMPARE(!store->saveFailure().isEmpty(), saveFails);
        // Lets the save made on closing the store go through.
        m_prefs->failWritesOf.clear();
        m_boxes->failBeforeWrite = {};
    }

    // Each entry's text is kept with the entry; what a save writes after
    // edits is still exactly the encoding of the state as it is now.
    void savedListIsAFreshEncodingAfterEdits()
    {
        auto store = startedStore();
        const Account account = create(*store, "Main", "EUR");
        for (int i = 0; i < 3; ++i) {
            // The quotes need escaping and the note is not plain ASCII, so text kept with the
            // entry is put to a real test.
            account.state()->addTransaction(TransactionCategory::Spend, i + 1,
                                            QString("Item \"%1\"").arg(i), "n\u00e9");
        }
        waitForTask(store->waitForSaves());
        // The middle one of three, so its neighbours' kept texts have to be joined around a new
        // one.
        const TransactionEntry edited = account.state()->transactions().at(1);
        account.state()->updateTransaction(edited.id(), TransactionCategory::Income, 99.5, "Edited",
                                           "tag", edited.createdAt(), true, 7);
        waitForTask(store->waitForSaves());

        const std::string saved =
            AccountsCrypto::decryptUtf8(*m_prefs->getString("accounts"), deviceKey());
        // Compares text with text instead of parsed values, which would hide a difference in key
        // order or in the way a number is written.
        QCOMPARE(QByteArray::fromStdString(saved),
                 QByteArray::fromStdString(Json::array({account.toJson()}).dump()));
        const Json entries = json::parse(AccountsCrypto::decrypt(
            boxText(LedgerBoxes::transactionsBox, "tx_" + account.id()), deviceKey()));
        // The account's own list of entries has to match the same state, not only the list of
        // accounts.
        QCOMPARE(QByteArray::fromStdString(entries.dump()),
                 QByteArray::fromStdString(account.toJson()["state"]["transactions"].dump()));
        QCOMPARE(titleOf(entries[1]), QString("Edited"));
    }

    void burstOfEditsCostsOneSave()
    {
        auto store = startedStore();
        const Account account = create(*store, "Main", "EUR");
        waitForTask(store->waitForSaves());
        // Taken after the account's own save has ended, which would otherwise be counted below.
        const int before = store->saveCount();
        // The loop does not go back to the event loop, so all 100 edits are in before the one save
        // takes its snapshot.
        for (int i = 0; i < 100; ++i) {
            account.state()->addTransaction(TransactionCategory::Income, i + 1, "pay", QString());
        }
        waitForTask(store->waitForSaves());
        QCOMPARE(store->saveCount() - before, 1);
        QVERIFY(openPreferenceAccounts()[0]["state"]["transactions"].size() == 100);
    }

    void onlyChangedEntriesAreRewritten()
    {
        auto store = startedStore();
        const Account a = create(*store, "A", "EUR");
        const Account b = create(*store, "B", "EUR");
        waitForTask(store->waitForSaves());
        // Keeps the sealed text as it stands, so that even a rewrite of equal entries could show
        // up as a different text.
        const QString txB = boxText(LedgerBoxes::transactionsBox, "tx_" + b.id());
        // Counts from here, after both accounts have been written for the first time.
        const int writes = m_boxes->writeCount;

        a.state()->addTransaction(TransactionCategory::Spend, 3, "only A", {});
        waitForTask(store->waitForSaves());
        QCOMPARE(m_boxes->writeCount - writes, 2); // "accounts" and A's entries
        QCOMPARE(boxText(LedgerBoxes::transactionsBox, "tx_" + b.id()), txB);

        // A reload that only notifies still counts as a change.
        b.state()->loadTransactions(a.state()->transactions());
        // This change on A sets off a save, which then has to carry B's reloaded entries too.
        a.state()->setDarkMode(true);
        waitForTask(store->waitForSaves());
        QVERIFY(boxText(LedgerBoxes::transactionsBox, "tx_" + b.id()) != txB);
    }

    void awaitedSaveReportsItsOwnFailure()
    {
        auto store = startedStore();
        m_prefs->failWritesOf = "accounts";
        // The smallest list an import accepts: an id, a name and an empty state.
        const QString file = R"({"accounts":[{"id":"a","name":"A","state":{}}]})";
        try {
            waitForTask(store->importAccounts(file));
            // Reached only if the import reports success although its save could not write.
            QFAIL("the import should fail with its save");
        } catch (const Error &e) {
            // The save's own reason comes through to the caller behind the import's prefix.
            QCOMPARE(e.message(), QString("Failed to import accounts: disk full"));
        }
    }

    // The real preference file on a disk that fills up: the save fails
    // with the disk's reason, the file keeps the last saved list and
    // nothing says the save was written.
    void aFullDiskFailsTheSaveAndKeepsThePreferenceFile()
    {
        // A message handler is a plain function pointer and cannot capture, so the list it fills
        // has to be static.
        static QStringList logged;
        logged.clear();
        // Turns on the store's debug lines, among them the "save written" that this test looks
        // for.
        QLoggingCategory::setFilterRules(QStringLiteral("ledgerwick.store.debug=true"));
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                logged.append(text);
            });
        // Runs on every way out, also when a check fails and returns. Being declared before the
        // store, it runs after the store has closed.
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QString());
        });

        auto store = startedStore();
        create(*store, "Main", "EUR");
        waitForTask(store->waitForSaves());
        // Shows that the line is caught when a save works; without this, its absence at the end
        // would prove nothing.
        QVERIFY(logged.filter("save written").size() > 0);
        QFile file(m_dir->filePath("prefs.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes of the last good save, which the failed one must leave as they are.
        const QByteArray saved = file.readAll();
        file.close();

        logged.clear();
        platform::FaultFileLayer layer;
        layer.failNth(platform::FaultFileLayer::Op::Flush, 1, 1000);
        // Declared after the store, so the real file layer is back before the store closes.
        const platform::FileLayerOverrideForTesting full(layer);
        const QString imported = R"({"accounts":[{"id":"a","name":"A","state":{}}]})";
        try {
            waitForTask(store->importAccounts(imported));
            QFAIL("the import should fail with its save");
        } catch (const Error &e) {
            // The whole chain of causes: the import, the preference file, and the disk.
            QCOMPARE(e.message(), QString("Failed to import accounts: Cannot write the preference "
                                          "file: the disk is full"));
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
        // The log must not claim a save that never reached the file.
        QVERIFY2(logged.filter("save written").isEmpty(), qPrintable(logged.join('\n')));
    }

    // ---- loading ----

    void loadPrefersTheBox_data()
    {
        QTest::addColumn<bool>("boxHoldsAccounts");
        QTest::addColumn<QString>("boxTombstones");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QStringList>("expectedTombstones");

        QTest::newRow("box first") << true << R"({"x":"2026-01-01T00:00:00.000"})"
                                   << "from box" << QStringList{"x"};
        // Without a list in the box, the tombstones come from the preference store as well, so
        // both belong to one copy.
        QTest::newRow("no box value: preference")
            << false << QString() << "from preference" << QStringList{"p"};
        // Valid JSON of the wrong kind gives no tombstones at all; the preference copy is not
        // asked instead.
        QTest::newRow("box tombstones not an object") << true << "[1]"
                                                      << "from box" << QStringList{};
        QTest::newRow("empty box tombstones: preference") << true << ""
                                                          << "from box" << QStringList{"p"};
    }

    void loadPrefersTheBox()
    {
        QFETCH(bool, boxHoldsAccounts);
        QFETCH(QString, boxTombstones);
        QFETCH(QString, expectedName);
        QFETCH(QStringList, expectedTombstones);

        const QByteArray key = CryptoUtils::randomBytes(32);
        // The key must be in place before the store starts, since the lists below are sealed under
        // it.
        m_storage->values.insert("data_encryption_key", key.toBase64());
        auto list = [](const QString &name) {
            return QString(R"([{"id":"1","name":"%1","state":{}}])").arg(name);
        };
        // Both copies use the same account id, so the name alone tells which one was loaded.
        m_platformPrefs->setString("accounts",
                                   AccountsCrypto::encrypt(key, list("from preference")));
        m_platformPrefs->setString("deleted_accounts", R"({"p":"2026-01-01T00:00:00.000"})");
        if (boxHoldsAccounts) {
            m_boxes->put(LedgerBoxes::appBox, "accounts",
                         AccountsCrypto::encrypt(key, list("from box")));
        }
        // A null text stands for "nothing stored" and is skipped; an empty one is really put into
        // the box.
        if (!boxTombstones.isNull()) {
            m_boxes->put(LedgerBoxes::appBox, "deleted_accounts", boxTombstones);
        }

        auto store = startedStore();
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::Loaded);
        QCOMPARE(store->accounts().size(), 1);
        QCOMPARE(store->accounts().first().name(), expectedName);
        QStringList ids;
        for (const auto &[id, time] : store->deletedAccounts().entries()) {
            ids << id;
        }
        QCOMPARE(ids, expectedTombstones);
    }

    // Each copy as "name:count:mark": its list's one account name, and the
    // save mark beside it ("own" names its envelope, "stale" an older one,
    // "none" is no mark); "sealed elsewhere" seals it under another key.
    void loadTakesTheNewestCopy_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("expected");

        // With no marks to compare, the box wins.
        QTest::newRow("no marks: the box") << "box:0:none"
                                           << "pref:0:none"
                                           << "box";
        // Equal counts mean that both copies come from the same save, and the box is taken.
        QTest::newRow("one save: the box") << "box:3:own"
                                           << "pref:3:own"
                                           << "box";
        QTest::newRow("box newer") << "box:4:own"
                                   << "pref:3:own"
                                   << "box";
        // The save with count 4 reached the preference store but not the box, so the higher count
        // is the newer list.
        QTest::newRow("box write failed: the preference") << "box:3:own"
                                                          << "pref:4:own"
                                                          << "pref";
        QTest::newRow("box rolled back to an older save") << "box:2:own"
                                                          << "pref:3:own"
                                                          << "pref";
        // The counts are equal, but the preference mark names an envelope that is no longer there.
        // The list was written after its mark, so it is the newer one.
        QTest::newRow("preference written again by an earlier build") << "box:3:own"
                                                                      << "pref:3:stale"
                                                                      << "pref";
        // Both lists were written after their marks, so the marks decide nothing and the box is
        // taken as usual.
        QTest::newRow("both written again by an earlier build") << "box:3:stale"
                                                                << "pref:3:stale"
                                                                << "box";
        // A missing mark does not make the box older: it is preferred even to a marked preference
        // copy.
        QTest::newRow("box without a mark") << "box:0:none"
                                            << "pref:3:own"
                                            << "box";
        // Count 4 would win, but that list cannot be opened. The store falls back on the older
        // copy instead of failing the load.
        QTest::newRow("the newer copy does not open") << "box:3:own"
                                                      << "pref:4:sealed elsewhere"
                                                      << "box";
    }

    void loadTakesTheNewestCopy()
    {
        QFETCH(QString, box);
        QFETCH(QString, preference);
        QFETCH(QString, expected);

        const QByteArray key = CryptoUtils::randomBytes(32);
        m_storage->values.insert("data_encryption_key", key.toBase64());
        // Lays out one copy in full, the list, its tombstone and its mark, through whichever
        // writer it is given.
        const auto store = [&](const QString &copy, const QString &tombstone,
                               const std::function<void(QString, QByteArray)> &put) {
            // The parts are the name, the count and the kind of mark.
            const QStringList parts = copy.split(QLatin1Char(':'));
            const QString list = QString(R"([{"id":"1","name":"%1","state":{}}])").arg(parts[0]);
            // For "sealed elsewhere" the other key is made on the spot and kept nowhere, so
            // nothing can open that list.
            const QString envelope = AccountsCrypto::encrypt(
                parts[2] == "sealed elsewhere" ? CryptoUtils::randomBytes(32) : key, list);
            put("accounts", envelope.toUtf8());
            // The tombstone's id is "b" in the box and "p" in the preference store, which shows
            // later where the tombstones came from.
            put("deleted_accounts",
                QString(R"({"%1":"2026-01-01T00:00:00.000"})").arg(tombstone).toUtf8());
            if (parts[2] != "none") {
                // A stale mark names an IV that the envelope beside it does not have. Any other
                // mark names the right one, also for the list sealed elsewhere, so that row fails
                // only at the decryption.
                const QString iv = parts[2] == "stale" ? QString(24, QLatin1Char('A'))
                                                       : *envelopeIv(envelope.toStdString());
                put("accounts_save_mark", SaveMark{parts[1].toLongLong(), iv}.toText());
            }
        };
        store(box, "b", [this](const QString &k, const QByteArray &v) {
            m_boxes->put(LedgerBoxes::appBox, k, QString::fromUtf8(v));
        });
        store(preference, "p", [this](const QString &k, const QByteArray &v) {
            m_platformPrefs->setString(k, QString::fromUtf8(v));
        });

        auto started = startedStore();
        QCOMPARE(started->loadStatus(), AccountsStore::LoadStatus::Loaded);
        QCOMPARE(started->accounts().size(), 1);
        QCOMPARE(started->accounts().first().name(), expected);
        // The tombstones come from the same copy.
        QStringList ids;
        for (const auto &[id, time] : started->deletedAccounts().entries()) {
            ids << id;
        }
        QCOMPARE(ids, QStringList{expected == "box" ? "b" : "p"});

        // The next save counts on from the highest mark and names its
        // envelope in both copies.
        create(*started, "Next", "EUR");
        // The marks are written with the save, so they can be read only after it has ended.
        waitForTask(started->waitForSaves());
        const auto prefMark =
            SaveMark::fromText(m_prefs->getString("accounts_save_mark")->toStdString());
        const auto boxMark =
            SaveMark::fromText(boxText(LedgerBoxes::appBox, "accounts_save_mark").toStdString());
        QVERIFY(prefMark && boxMark);
        // The greater of the two counts in the row: for "box:3:own" and "pref:4:own" it is 4, and
        // the next save must be above that.
        const qint64 highest = std::max(box.section(':', 1, 1).toLongLong(),
                                        preference.section(':', 1, 1).toLongLong());
        QVERIFY2(prefMark->count > highest, qPrintable(QString::number(prefMark->count)));
        // Both copies of one save carry the same count, which is how a later load knows that they
        // belong together.
        QCOMPARE(boxMark->count, prefMark->count);
        // Each mark has to name the envelope lying beside it, or the next load would take the copy
        // for one written later.
        QCOMPARE(prefMark->iv, *envelopeIv(m_prefs->getString("accounts")->toStdString()));
        QCOMPARE(boxMark->iv, *envelopeIv(boxText(LedgerBoxes::appBox, "accounts").toStdString()));
    }

    void plainJsonIsReadAndSealedOnTheNextSave()
    {
        // A list that was never sealed is accepted as it is.
        m_platformPrefs->setString("accounts", R"([{"id":"1","name":"Plain","state":{}}])");
        auto store = startedStore();
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::Loaded);
        QCOMPARE(store->accounts().first().name(), QString("Plain"));
        // Only the name is set; the fields left empty keep their values.
        AccountsStore::AccountChanges rename;
        rename.name = QString("Sealed");
        waitForTask(store->updateAccount("1", rename));
        waitForTask(store->waitForSaves());
        // This helper decrypts first, so the check passes only if the plain list has been replaced
        // by a sealed one.
        QVERIFY(openPreferenceAccounts()[0]["name"] == "Sealed");
    }

    void restoresFromCloudBackup()
    {
        const QByteArray key = CryptoUtils::randomBytes(32);
        m_storage->values.insert("data_encryption_key", key.toBase64());
        // The backup is a JSON object whose "data" is itself JSON written as text. There is no
        // list of accounts in either place, so the load turns to it.
        m_platformPrefs->setString(
            "cloud_backup_data",
            QString::fromStdString(
                Json{{"data", R"([{"id":"7","name":"Restored","state":{}}])"}}.dump()));
        // init() opens only the app box, and the entry list goes into this one.
        m_boxes->openBox(LedgerBoxes::transactionsBox);
        // The backup's account has no entries of its own; they are taken from the list kept under
        // its id.
        m_boxes->put(
            LedgerBoxes::transactionsBox, "tx_7",
            AccountsCrypto::encrypt(key, R"([{"id":"e1","title":"from box","amount":3}])"));
        auto store = startedStore();
        QCOMPARE(store->accounts().size(), 1);
        QCOMPARE(store->accounts().first().state()->transactions().first().title(),
                 QString("from box"));
        waitForTask(store->waitForSaves());
        create(*store, "Second", "USD");
        waitForTask(store->waitForSaves());
        // The restored account comes before the new one and is now part of the normal saved list.
        QVERIFY(openPreferenceAccounts()[0]["name"] == "Restored");
    }

    // The stored data could not be opened (another instance holds it): the
    // store reads nothing and writes nothing, whatever is edited, also when
    // it closes.
    void storesThatCannotBeOpenedAreNeverWritten()
    {
        // A valid empty list: the store could read it, so finding it unchanged shows that the
        // store kept its hands off.
        m_prefs->setString("accounts", "[]");
        AccountsStoreServices services;
        services.protectedStorage = m_storage;
        services.preferences = m_prefs;
        services.boxes = m_boxes;
        services.diagnostics = [this](const QString &line) { m_diagnostics << line; };
        // The co_return is never reached, but it makes the lambda a coroutine. The exception is
        // then kept in the task and thrown where the store awaits it.
        services.storesOpened = []() -> QCoro::Task<void> {
            throw std::runtime_error("held by another instance");
            co_return;
        };
        auto store = std::make_unique<TestStore>(services);
        waitForTask(store->whenStarted());
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::Failed);
        QCOMPARE(store->loadFailure(), QString("held by another instance"));
        // The account is created in memory as usual; it just must not lead to a write.
        create(*store, "Made after", "EUR");
        QCOMPARE(store->flushForExit(), QString());
        // Closing normally writes what is pending, so the checks come after it.
        store.reset();
        QCOMPARE(m_prefs->getString("accounts"), std::optional<QString>("[]"));
        // No backup either, as that would be a write as well.
        QVERIFY(!m_prefs->containsKey(AccountsStore::accountsBackupKey));
        QCOMPARE(m_boxes->writeCount.load(), 0);
        // The store did not even make itself a device key.
        QVERIFY(!m_storage->values.contains("data_encryption_key"));
    }

    void failedLoadKeepsTheUnreadText_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("failure");

        // The list opens and parses, but its account has a number for an id where text is needed.
        QTest::newRow("malformed account") << "account"
                                           << "";
        // A list sealed under another device key blocks the store as a lost
        // key does (lostKeyIsNotReplaced): nothing is saved over it.
        QTest::newRow("wrong value type") << "type"
                                          << "";
    }

    void failedLoadKeepsTheUnreadText()
    {
        QFETCH(QString, damage);
        QFETCH(QString, failure);
        const QByteArray key = CryptoUtils::randomBytes(32);
        m_storage->values.insert("data_encryption_key", key.toBase64());
        if (damage == "account") {
            // Sealed under the right key, so the load gets as far as the accounts and fails there.
            m_platformPrefs->setString(
                "accounts", AccountsCrypto::encrypt(key, R"([{"id":1,"name":"Bad","state":{}}])"));
        } else {
            // A number under the key that should hold text.
            m_platformPrefs->setInt("accounts", 42);
        }
        m_platformPrefs->setString("deleted_accounts", R"({"z":"2026-01-01T00:00:00.000"})");
        // Read with its type and not as text, so that the number 42 can be compared with its
        // backup too.
        const auto original = m_prefs->value("accounts");

        auto store = startedStore();
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::Failed);
        QVERIFY2(store->loadFailure().startsWith(failure), qPrintable(store->loadFailure()));
        // After a failed load the store's list is not the user's whole list, and syncing it could
        // spread the loss.
        QVERIFY(!store->cloudSyncAllowed());
        // The first save after the failed load moves the unread values aside before it writes the
        // new list.
        create(*store, "New", "USD");
        waitForTask(store->waitForSaves());

        QCOMPARE(m_prefs->value("accounts_unread_backup"), original);
        // The tombstones are kept aside along with the list.
        QCOMPARE(*m_prefs->getString("deleted_accounts_unread_backup"),
                 QString(R"({"z":"2026-01-01T00:00:00.000"})"));
        // The new list has taken the place of the damaged one and holds just the account made
        // here.
        QVERIFY(openPreferenceAccounts().size() == 1);
        // No upload was scheduled, although the save itself worked.
        QCOMPARE(store->uploadsScheduled, 0);

        // Further saves never touch the backup.
        create(*store, "Another", "USD");
        waitForTask(store->waitForSaves());
        QCOMPARE(m_prefs->value("accounts_unread_backup"), original);
    }

    void secondFailedLoadTakesTheNextBackupName()
    {
        m_storage->values.insert("data_encryption_key", CryptoUtils::randomBytes(32).toBase64());
        // The backup of an earlier failed load, which must not be lost to this one.
        m_platformPrefs->setString("accounts_unread_backup", "older");
        m_platformPrefs->setString("accounts", "not json");
        auto store = startedStore();
        create(*store, "New", "USD");
        waitForTask(store->waitForSaves());
        QCOMPARE(*m_prefs->getString("accounts_unread_backup"), QString("older"));
        // The name is taken, so the new backup gets a number, starting with 2.
        QCOMPARE(*m_prefs->getString("accounts_unread_backup_2"), QString("not json"));
    }

    void failedBackupWritesNothing()
    {
        m_storage->values.insert("data_encryption_key", CryptoUtils::randomBytes(32).toBase64());
        m_platformPrefs->setString("accounts", "not json");
        auto store = startedStore();
        // Set only after the load, because the backup is made by the first save.
        m_prefs->failWritesOf = "accounts_unread_backup";
        create(*store, "New", "USD");
        waitForTask(store->waitForSaves());
        // Without a backup the unread text is the last copy, so the save has to stop before it
        // overwrites it.
        QCOMPARE(*m_prefs->getString("accounts"), QString("not json"));
    }

    void editDuringStartupIsKeptAndWritesNothingEarly()
    {
        const QByteArray key = CryptoUtils::randomBytes(32);
        m_storage->values.insert("data_encryption_key", key.toBase64());
        m_platformPrefs->setString(
            "accounts", AccountsCrypto::encrypt(key, R"([{"id":"1","name":"Stored","state":{}}])"));
        // Holds the reading of the key until complete() is called, which keeps the store in the
        // middle of its startup.
        m_storage->gate = std::make_shared<Waiter>();
        auto store = makeStore();
        // Lets the startup run on until it waits at the gate.
        QCoreApplication::processEvents();
        // Arrives before the list is loaded, so it has to be kept for later.
        store->authStateChanged(QString("uid-1"));
        // An edit works at once even though the stored list is not there yet.
        create(*store, "Early", "USD");
        waitForTask(store->deleteAccount("removed-early"));
        // A few rounds of the event loop, so that a save or an event let through too early would
        // have its chance to show.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(store->saveCount(), 0);
        QVERIFY(store->authEvents.isEmpty());

        // Opens the gate, and the load goes on with the edits already in memory.
        m_storage->gate->complete();
        waitForTask(store->whenStarted());
        waitForTask(store->waitForSaves());
        QStringList names;
        for (const Account &a : store->accounts()) {
            names << a.name();
        }
        // The stored accounts come first, and the ones made during startup follow.
        QCOMPARE(names, (QStringList{"Stored", "Early"}));
        QVERIFY(openPreferenceAccounts().size() == 2);
        // The deletion made before the load survives it as well.
        QVERIFY(store->deletedAccounts().contains("removed-early"));
        // The event that was held back is delivered once, after the startup.
        QCOMPARE(store->authEvents, (QList<std::optional<QString>>{QString("uid-1")}));
    }

    void failedKeySetupSavesNothing()
    {
        // Reading the key storage fails, as with a locked keyring; this is not the same as finding
        // no key.
        m_storage->failRead = true;
        auto store = startedStore();
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::KeyUnavailable);
        create(*store, "Memory only", "USD");
        waitForTask(store->waitForSaves());
        // Without a key the list could only be written in clear, so it is not written at all.
        QVERIFY(!m_prefs->containsKey("accounts"));
        QVERIFY2(m_diagnostics.contains(
                     "Failed to save account: the device key is unreadable (keyring locked)"),
                 qPrintable(m_diagnostics.join('\n')));
        // The account stays usable in memory although it cannot be saved.
        QCOMPARE(store->accounts().size(), 1);
    }

    // Sealed data and no device key that can be read: no new key is made,
    // nothing is read or written, and the data opens again once the key is
    // back.
    void lostKeyIsNotReplaced_data()
    {
        QTest::addColumn<QString>("loss");
        // Either copy alone must be enough for the store to see that sealed data exists and that a
        // new key would lock it out.
        QTest::addColumn<bool>("inBox"); // the box holds the sealed list too
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << true << "the device key is missing";
        QTest::newRow("missing, sealed list in the preference file only")
            << "missing" << false << "the device key is missing";
        // A damaged key is told apart from a missing one and is not thrown away either.
        QTest::newRow("damaged") << "damaged" << true
                                 << "the device key is unreadable (Invalid base64 in device key)";
        QTest::newRow("keyring fails")
            << "read fails" << true << "the device key is unreadable (keyring locked)";
        // A valid key, but not the one the list was sealed under.
        const QString another = "the stored accounts cannot be opened with this device key (it "
                                "may be another device's key)";
        QTest::newRow("another key") << "another key" << true << another;
        QTest::newRow("another key, sealed list in the preference file only")
            << "another key" << false << another;
    }
    void lostKeyIsNotReplaced()
    {
        QFETCH(QString, loss);
        QFETCH(bool, inBox);
        QFETCH(QString, reason);
        {
            auto store = startedStore();
            create(*store, "Main", "EUR");
        } // closing writes the save
        // Kept aside so that the end of the test can put it back.
        const QString key = m_storage->values.value(AccountsStore::encryptionKeyName);
        // Leaves the preference file as the only place with a sealed list.
        if (!inBox) {
            m_boxes->remove(LedgerBoxes::appBox, AccountsStore::accountsKey);
        }
        // The sealed texts as they stand now, to be compared once a store without the right key
        // has come and gone.
        const QString sealedPreference = *m_prefs->getString("accounts");
        const QString sealedBox = boxText(LedgerBoxes::appBox, "accounts");
        if (loss == "missing") {
            m_storage->values.remove(AccountsStore::encryptionKeyName);
        } else if (loss == "damaged") {
            m_storage->values.insert(AccountsStore::encryptionKeyName, "not base64!");
        } else if (loss == "another key") {
            // Well formed and of the right length, so the mistake can only show when the list is
            // decrypted.
            m_storage->values.insert(AccountsStore::encryptionKeyName,
                                     QString::fromLatin1(CryptoUtils::randomBytes(32).toBase64()));
        } else {
            m_storage->failRead = true;
        }
        // Taken after the loss, so that a key made or repaired by the store would show up as a
        // difference.
        const auto keysLeft = m_storage->values;
        {
            auto store = startedStore();
            QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::KeyUnavailable);
            QCOMPARE(store->loadFailure(), reason);
            QVERIFY(store->accounts().isEmpty());
            // Connected before the account is made, so the signal of the first failing save is not
            // missed.
            QSignalSpy failed(store.get(), &AccountsStore::saveFailed);
            create(*store, "Other", "USD");
            waitForTask(store->waitForSaves());
            QCOMPARE(store->saveFailure(), reason);
            // One change leads to one failed save and one signal.
            QCOMPARE(failed.size(), 1);
        }
        // Checked after the block, so the closing of the store is covered too: the keys and both
        // copies are as they were.
        QCOMPARE(m_storage->values, keysLeft);
        QCOMPARE(*m_prefs->getString("accounts"), sealedPreference);
        QCOMPARE(boxText(LedgerBoxes::appBox, "accounts"), sealedBox);

        m_storage->failRead = false;
        // With the old key back the same data loads again, which shows that nothing was harmed in
        // between.
        m_storage->values.insert(AccountsStore::encryptionKeyName, key);
        auto store = startedStore();
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::Loaded);
        QCOMPARE(store->accounts().size(), 1);
        QCOMPARE(store->accounts().first().name(), QString("Main"));
    }

    void wipeStartsOverWithoutTheKey()
    {
        {
            auto store = startedStore();
            create(*store, "Main", "EUR");
        }
        // Drops the device key while the sealed list stays behind, so the store below cannot open
        // it.
        m_storage->values.clear();
        auto store = startedStore();
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::KeyUnavailable);
        waitForTask(store->wipeEverythingLocal());
        // Wiping is the way out of this state: once the sealed data is gone, a new key locks
        // nobody out.
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::Loaded);
        // The wipe made a new key, and it has the full length.
        QCOMPARE(deviceKey().size(), 32);
        create(*store, "Fresh", "USD");
        waitForTask(store->waitForSaves());
        QVERIFY(store->saveFailure().isEmpty());
        QVERIFY(openPreferenceAccounts().size() == 1);
    }

    // A save that fails keeps the change in memory and says why; the next
    // change, and the closing of the store, try again.
    void failedSaveIsReportedAndTriedAgain()
    {
        {
            auto store = startedStore();
            // Counts the reports of failure; the signal's argument is the reason in words.
            QSignalSpy failed(store.get(), &AccountsStore::saveFailed);
            m_prefs->failWritesOf = "accounts";
            create(*store, "First", "EUR");
            waitForTask(store->waitForSaves());
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), QString("disk full"));
            QCOMPARE(store->saveFailure(), QString("disk full"));
            // The change is still in memory, so a later save can write it.
            QCOMPARE(store->accounts().size(), 1);

            m_prefs->failWritesOf.clear();
            // Starts a save of the whole list, which brings in the account that failed before.
            create(*store, "Second", "EUR");
            waitForTask(store->waitForSaves());
            QVERIFY(store->saveFailure().isEmpty());
            QVERIFY(openPreferenceAccounts().size() == 2);

            m_prefs->failWritesOf = "accounts";
            create(*store, "Third", "EUR");
            waitForTask(store->waitForSaves());
            QVERIFY(!store->saveFailure().isEmpty());
            // Lets writes through again without any edit, so the closing of the store is the only
            // thing left that can save "Third".
            m_prefs->failWritesOf.clear();
        } // no change since: closing tries the failed save again
        auto store = startedStore();
        // All three are read back, so the save on closing did happen.
        QCOMPARE(store->accounts().size(), 3);
    }

    void saveFailureReasons_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("box file, disk full") << "box"
                                             << "the disk is full";
        QTest::newRow("preference file, disk full") << "preference"
                                                    << "the disk is full";
        QTest::newRow("anything else") << "other"
                                       << "The preference file is locked";
    }
    void saveFailureReasons()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        std::exception_ptr error;
        if (kind == "box") {
            // Here the error carries the system's code, ENOSPC, beside its text.
            error = std::make_exception_ptr(
                burrow::FileError("write", "/x/appbox.burrow", ENOSPC, "No space left on device"));
        } else if (kind == "preference") {
            // This kind of error is made from its text alone, so the full disk has to be known by
            // the words.
            error = std::make_exception_ptr(platform::PreferenceWriteError(
                "Cannot write the preference file: No space left on device"));
        } else {
            // A reason the store has no wording of its own for is passed on unchanged.
            error = std::make_exception_ptr(
                platform::PreferenceWriteError("The preference file is locked"));
        }
        QCOMPARE(AccountsStore::saveFailureReason(error), reason);
    }

    // The add gives the new entry's id, and the reminder goes to that entry
    // even when an identical one was entered the same day.
    void addedEntryIsTheReminderTemplate()
    {
        auto store = startedStore();
        const Account account = create(*store, "Main", "EUR");
        // One time for both entries, which makes them alike in everything but the id.
        const DateTime day = DateTime::now();
        const QString first =
            waitForTask(store->addTransaction(account.id(), entry("Rent", 500, day, true)));
        const QString second =
            waitForTask(store->addTransaction(account.id(), entry("Rent", 500, day, true)));
        QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
        // Each reminder went to the entry its own call had added, not to the first one that looks
        // the same.
        QCOMPARE(store->templateIds, (QStringList{first, second}));
        // An account that does not exist gives an empty id and no exception.
        QVERIFY(waitForTask(store->addTransaction("nobody", entry("Rent", 500, day))).isEmpty());
    }

    void reloadGivesTheSameAccounts()
    {
        // Lives outside the block, so it can be compared after the first store has gone.
        QString before;
        {
            auto store = startedStore();
            const Account a = create(*store, "Main", "EUR");
            waitForTask(store->addTransaction(a.id(), entry("Rent", 500, DateTime::now())));
            // A hash goes with its salt, for the password and for the PIN, so the two pairs can be
            // cleared apart.
            AccountsStore::AccountChanges secure;
            secure.passwordHash = QString("h");
            secure.passwordSalt = QString("s");
            secure.pinHash = QString("ph");
            secure.pinSalt = QString("ps");
            waitForTask(store->updateAccount(a.id(), secure));
            // The clear flag wins over a new hash given with it.
            AccountsStore::AccountChanges clear;
            clear.passwordHash = QString("new");
            clear.clearPassword = true;
            waitForTask(store->updateAccount(a.id(), clear));
            const Account updated = *store->byId(a.id());
            // Clearing the password takes its salt too, while the PIN set beside it stays.
            QVERIFY(!updated.passwordHash() && !updated.passwordSalt());
            QCOMPARE(*updated.pinHash(), QString("ph"));
            // Updating an account keeps its state object, so a copy of the account taken earlier
            // still sees the same entries.
            QCOMPARE(updated.state().get(), a.state().get());
            before = json::dump(updated.toJson());
            // No waiting: closing the store saves what is pending.
        }
        auto store = startedStore();
        QCOMPARE(store->accounts().size(), 1);
        // Compares the whole account as text, so a field lost on the way through the disk would
        // show.
        QCOMPARE(json::dump(store->accounts().first().toJson()), before);
    }

    // ---- due recurring entries ----

    void dueRecurring_data()
    {
        // The dates are seen from noon on 5 April 2026. A template of 20 March with 3 days gives
        // 23, 26 and 29 March and 1 and 4 April; 7 April is not due yet.
        QTest::addColumn<QString>("templateDate");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QStringList>("generated");

        // Local time in Europe/Berlin; clocks go forward on 2026-03-29.
        QTest::newRow("across the March change")
            << "2026-03-20" << qint64(3)
            << QStringList{"2026-04-04T00:00:00.000", "2026-04-01T00:00:00.000",
                           "2026-03-29T00:00:00.000", "2026-03-26T00:00:00.000",
                           "2026-03-23T00:00:00.000"};
        // 4 February plus 30 days is 6 March, and 30 more is 5 April, today. Unlike tomorrow's, an
        // occurrence that falls on today is already due.
        QTest::newRow("interval 0 counts as 30")
            << "2026-02-04" << qint64(0)
            << QStringList{"2026-04-05T00:00:00.000", "2026-03-06T00:00:00.000"};
        // The template is itself the entry of its first day, and the next one is due tomorrow.
        QTest::newRow("dated today") << "2026-04-05" << qint64(1) << QStringList{};
        QTest::newRow("dated tomorrow") << "2026-04-06" << qint64(1) << QStringList{};
    }

    void dueRecurring()
    {
        QFETCH(QString, templateDate);
        QFETCH(qint64, days);
        QFETCH(QStringList, generated);

        auto store = startedStore();
        const Account a = create(*store, "Main", "EUR");
        // Midnight in local time, which the generated entries keep even where a day has 23 hours.
        const DateTime date =
            DateTime::startOfLocalDay(QDate::fromString(templateDate, Qt::ISODate));
        // Adding a template enters what is already due at once, without a further call.
        waitForTask(store->addTransaction(a.id(), entry("Rent", 500, date, true, days)));
        QCOMPARE(store->templatesScheduled, 1);

        QStringList made;
        for (const TransactionEntry &e : a.state()->transactions()) {
            // The generated entries do not recur themselves, which tells them from the template
            // and keeps them from producing more.
            if (!e.recurring()) {
                made << e.createdAt().toIsoString();
            }
        }
        QCOMPARE(made, generated);

        // Running the pass again adds nothing, since the days are already entered; the one extra
        // is the template.
        waitForTask(store->applyDueRecurring());
        QCOMPARE(a.state()->transactions().size(), generated.size() + 1);
    }

    void dueRecurringSkipsDaysAlreadyEntered()
    {
        auto store = startedStore();
        const Account a = create(*store, "Main", "EUR");
        // The day on which the template below has its first occurrence after its own date.
        const DateTime byHand = DateTime::startOfLocalDay(QDate(2026, 4, 1));
        waitForTask(store->addTransaction(a.id(), entry("Rent", 500, byHand)));
        // From 29 March every 3 days, 1 and 4 April are due. The 1st already has the same entry
        // made by hand and is left out.
        waitForTask(store->addTransaction(
            a.id(), entry("Rent", 500, DateTime::startOfLocalDay(QDate(2026, 3, 29)), true, 3)));
        QCOMPARE(a.state()->transactions().size(), 3); // 29 Mar template, 1 Apr by hand, 4 Apr
    }

    void dueRecurringCaps()
    {
        auto store = startedStore();
        const Account a = create(*store, "Main", "EUR");
        // Ten daily templates 300 days back: 3,000 entries due.
        for (int i = 0; i < 10; ++i) {
            // Daily from 300 days back up to today makes 300 entries for each template. They go
            // straight into the state, so nothing is generated before the call below.
            a.state()->addTransaction(TransactionCategory::Spend, 1, QString("T%1").arg(i), {},
                                      DateTime::startOfLocalDay(QDate(2026, 4, 5).addDays(-300)),
                                      true, 1);
        }
        // One template far in the past: only its first 365 intervals ever.
        a.state()->addTransaction(TransactionCategory::Income, 1, "Old", {},
                                  DateTime::startOfLocalDay(QDate(2020, 1, 1)), true, 1);
        waitForTask(store->applyDueRecurring());
        // One pass adds at most 2,000 entries; the other eleven are the templates.
        QCOMPARE(a.state()->transactions().size(), 11 + 2000);
        // 3,365 entries are due in all, so the second pass has 1,365 left to add, and the third
        // must find nothing more.
        waitForTask(store->applyDueRecurring());
        waitForTask(store->applyDueRecurring());
        qsizetype old = 0;
        for (const auto &e : a.state()->transactions()) {
            old += !e.recurring() && e.title() == "Old";
        }
        // More than six years of days have passed since 2020, but a template stops after 365
        // occurrences, however often the pass runs.
        QCOMPARE(old, 365);
        QCOMPARE(a.state()->transactions().size(), 11 + 3000 + 365);
        waitForTask(store->waitForSaves());
        // Thousands of new entries are gathered into a few saves instead of one for each.
        QVERIFY(store->saveCount() < 10);
    }

    // ---- export, wipe and import ----

    void exportWipeImportRestores()
    {
        auto store = startedStore();
        const Account a = create(*store, "Main", "EUR");
        create(*store, "Holiday", "USD");
        waitForTask(store->addTransaction(a.id(), entry("Rent", 500, DateTime::now())));
        // These two settings belong to the installation and not to the accounts, so the wipe has
        // to leave them.
        m_platformPrefs->setBool("auth_first_launch_completed", true);
        m_platformPrefs->setString("app_version_installed", "2.5.6");
        const Json before = json::parse(store->exportAccounts());
        // The export keeps the order in which its keys were written, with the version in front.
        QCOMPARE(QString::fromStdString(before.begin().key()), QString("version"));
        QVERIFY(before["exportScope"] == "all");
        // Sealed under the passphrase and not the device key, so the file can still be opened
        // after the key has been replaced.
        const QString file = waitForTask(store->exportAccountsEncrypted("p w"));
        const QString oldKey = m_storage->values.value("data_encryption_key");

        waitForTask(store->wipeEverythingLocal());
        QVERIFY(store->accounts().isEmpty());
        // Checked on the stored value as well, since an empty list in memory says nothing about
        // the disk.
        QVERIFY(!m_prefs->containsKey("accounts"));
        QCOMPARE(m_platformPrefs->getBool("auth_first_launch_completed"), std::optional(true));
        QCOMPARE(m_platformPrefs->getString("app_version_installed"),
                 std::optional(QString("2.5.6")));
        // The wipe leaves the box closed; the save that follows the import has to manage with
        // that.
        QVERIFY(!m_boxes->isBoxOpen(LedgerBoxes::appBox));
        // A new key, so an old sealed copy left anywhere could not be opened by this store.
        QVERIFY(m_storage->values.value("data_encryption_key") != oldKey);

        waitForTask(store->importAccountsEncrypted(file, "p w"));
        waitForTask(store->waitForSaves());
        // Compares the accounts only, because the time of the export differs between the two.
        QVERIFY(json::parse(store->exportAccounts())["accounts"] == before["accounts"]);
        // Saved under the new key.
        QVERIFY(openPreferenceAccounts() == before["accounts"]);
    }

    void badFilesLeaveTheStoreUnchanged_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("tamper");

        // The trailing space makes it a different passphrase: it is used as typed and not trimmed.
        QTest::newRow("wrong passphrase") << "p w "
                                          << "";
        QTest::newRow("changed ciphertext") << "p w"
                                            << "ciphertext";
        // The passphrase is right, but another salt leads to another key.
        QTest::newRow("changed salt") << "p w"
                                      << "salt";
        QTest::newRow("not an envelope") << "p w"
                                         << "garbage";
    }

    void badFilesLeaveTheStoreUnchanged()
    {
        QFETCH(QString, passphrase);
        QFETCH(QString, tamper);
        auto store = startedStore();
        create(*store, "Main", "EUR");
        // A good file to begin with; each row then spoils one thing about it.
        QString file = waitForTask(store->exportAccountsEncrypted("p w"));
        if (tamper == "garbage") {
            file = "{not json";
        } else if (!tamper.isEmpty()) {
            Json envelope = json::parse(file);
            std::string value = envelope[tamper.toStdString()];
            // Replaces the third character by a different letter, so the field keeps its length
            // and the envelope its form.
            value[2] = value[2] == 'A' ? 'B' : 'A';
            envelope[tamper.toStdString()] = value;
            file = json::dump(envelope);
        }
        // Ends the account's own save first, so that the count and the text below belong to a
        // store at rest.
        waitForTask(store->waitForSaves());
        const QString stored = *m_prefs->getString("accounts");
        const int saves = store->saveCount();
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 waitForTask(store->importAccountsEncrypted(file, passphrase)));
        QCOMPARE(store->accounts().size(), 1);
        // No save was even begun, so the stored list has not been rewritten with the same content
        // either.
        QCOMPARE(store->saveCount(), saves);
        QCOMPARE(*m_prefs->getString("accounts"), stored);
    }

    void importAccountsErrors_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");

        // Said plainly, not in the parser's words.
        QTest::newRow("not json") << "{"
                                  << "Failed to import accounts: the file is not a valid export";
        QTest::newRow("empty") << ""
                               << "Failed to import accounts: the file is not a valid export";
        // The file is valid JSON but lacks what an import needs. The row gives only the prefix,
        // because the cause behind it is not fixed here.
        QTest::newRow("no accounts") << "{}"
                                     << "Failed to import accounts: ";
        QTest::newRow("accounts not a list") << R"({"accounts":{}})"
                                             << "Failed to import accounts: ";
        QTest::newRow("account without id") << R"({"accounts":[{"name":"x","state":{}}]})"
                                            << "Failed to import accounts: ";
        // 50,000 open brackets. The depth is limited to 512, so such a file ends in an ordinary
        // error and does not use up the stack.
        QTest::newRow("nested too deeply")
            << R"({"accounts":[{"id":"a","name":"x","state":{},"x":)" + QString(50'000, '[') +
                   QString(50'000, ']') + "}]}"
            << "Failed to import accounts: Invalid JSON: nested more than 512";
    }

    // An id too long for the keys of the account's stored values is refused
    // wherever the import keeps it; a new id needs no such check.
    void overlongAccountIdsAreRefused_data()
    {
        QTest::addColumn<QString>("mode"); // empty: the whole-file import
        QTest::addColumn<int>("idBytes");
        QTest::addColumn<QString>("message"); // empty: imported

        // The longest id that is still accepted, right at the limit.
        QTest::newRow("file, longest id") << QString() << 231 << QString();
        // The message quotes the first 16 characters only, so that an id of any length leaves it
        // readable.
        QTest::newRow("file, one byte more")
            << QString() << 232
            << QString("Failed to import accounts: The account id \"%1…\" is too long: 232 "
                       "bytes, at most 231")
                   .arg(QString(16, 'x'));
        QTest::newRow("replace") << "replace" << 300
                                 << "Failed to import single account: The account id";
        QTest::newRow("merge") << "merge" << 300
                               << "Failed to import single account: The account id";
        // The account gets an id of its own, so the length of the one in the file does not matter.
        QTest::newRow("add_new makes a new id") << "add_new" << 300 << QString();
    }

    void overlongAccountIdsAreRefused()
    {
        QFETCH(QString, mode);
        QFETCH(int, idBytes);
        QFETCH(QString, message);
        auto store = startedStore();
        const Account mine = create(*store, "Main", "EUR");
        // Multi-byte characters count by their UTF-8 bytes.
        const QString id = QString(idBytes - 2, 'x') + QStringLiteral("é");
        // The id ends in "é", which takes two bytes: with 231 bytes it has only 230 characters, so
        // counting characters would let one byte too many through.
        const Json account =
            json::parse(QString(R"({"id":"%1","name":"Theirs","state":{}})").arg(id));
        // The account's own save is on the disk before the count is taken.
        waitForTask(store->waitForSaves());
        const int saves = store->saveCount();
        try {
            if (mode.isEmpty()) {
                waitForTask(store->importAccounts(
                    json::dump(Json::object({{"accounts", Json::array({account})}}))));
            } else {
                waitForTask(store->importSingleAccountJson(account, mode));
            }
            // Reached when the import went through, which is right only for the rows without a
            // message.
            QVERIFY2(message.isEmpty(), "the import should fail");
        } catch (const Error &e) {
            QVERIFY2(!message.isEmpty() && e.message().startsWith(message),
                     qPrintable(e.message()));
            // A refused import leaves the list as it was and starts no save.
            QCOMPARE(store->accounts().size(), 1);
            QCOMPARE(store->accounts().first().id(), mine.id());
            QCOMPARE(store->saveCount(), saves);
            return;
        }
        // The whole-file import keeps the id from the file, and "add_new" replaces it.
        QCOMPARE(store->accounts().last().id() == id, mode.isEmpty());
    }

    void importAccountsErrors()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        auto store = startedStore();
        // An account that a failing import must not remove.
        create(*store, "Main", "EUR");
        try {
            waitForTask(store->importAccounts(file));
            QFAIL("import should fail");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
            // A cause follows the prefix.
            QVERIFY(e.message().size() > QStringLiteral("Failed to import accounts: ").size());
        }
        QCOMPARE(store->accounts().size(), 1);
    }

    void singleAccountImportModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("sameId");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("titles"); // entries of the first account

        // The imported account is added at the end even though its id is taken, and the first
        // account stays as it was.
        QTest::newRow("add_new") << "add_new" << true << QStringList{"Mine", "Theirs"}
                                 << QStringList{"mine", "shared"};
        // The account with the same id gives way entirely: its name and its own entry "mine" are
        // gone.
        QTest::newRow("replace") << "replace" << true << QStringList{"Theirs"}
                                 << QStringList{"theirs", "shared newer"};
        // The entries of both are joined. For the shared id "s" the imported one is taken, and the
        // order follows the creation dates: 1 March, 1 February, 3 January. The account keeps its
        // own name.
        QTest::newRow("merge") << "merge" << true << QStringList{"Mine"}
                               << QStringList{"theirs", "mine", "shared newer"};
        // A mode the store does not know changes nothing and raises no error.
        QTest::newRow("unknown mode")
            << "mix" << true << QStringList{"Mine"} << QStringList{"mine", "shared"};
        // With no account of that id to replace, the imported one is added and the first stays
        // untouched.
        QTest::newRow("replace of a new id appends")
            << "replace" << false << QStringList{"Mine", "Theirs"} << QStringList{"mine", "shared"};
    }

    void singleAccountImportModes()
    {
        QFETCH(QString, mode);
        QFETCH(bool, sameId);
        QFETCH(QStringList, names);
        QFETCH(QStringList, titles);

        m_storage->values.insert("data_encryption_key", CryptoUtils::randomBytes(32).toBase64());
        // Stored in clear, which the load accepts. The older entry is listed first, so the load
        // also has to sort them.
        m_platformPrefs->setString("accounts",
                                   R"([{"id":"acc","name":"Mine","state":{"transactions":[
            {"id":"s","title":"shared","amount":1,"createdAt":"2026-01-02T00:00:00.000"},
            {"id":"m","title":"mine","amount":1,"createdAt":"2026-02-01T00:00:00.000"}]}}])");
        auto store = startedStore();
        // Shares the entry "s" with the stored account and brings one of its own, "t".
        const Json theirs =
            json::parse(QString(R"({"id":"%1","name":"Theirs","state":{"transactions":[
            {"id":"s","title":"shared newer","amount":1,"createdAt":"2026-01-03T00:00:00.000"},
            {"id":"t","title":"theirs","amount":1,"createdAt":"2026-03-01T00:00:00.000"}]}})")
                            .arg(sameId ? "acc" : "other"));
        waitForTask(store->importSingleAccountJson(theirs, mode));

        QStringList gotNames;
        for (const Account &a : store->accounts()) {
            gotNames << a.name();
        }
        QCOMPARE(gotNames, names);
        QStringList gotTitles;
        for (const auto &e : store->accounts().first().state()->transactions()) {
            gotTitles << e.title();
        }
        QCOMPARE(gotTitles, titles);
        // The copy is an account in its own right: a new id of 16 characters, and an update time
        // set back to the epoch.
        if (mode == "add_new") {
            const QString id = store->accounts().last().id();
            QCOMPARE(id.size(), 16);
            QVERIFY(id != "acc");
            QCOMPARE(store->accounts().last().updatedAt(), DateTime::epoch());
        }
    }

    void exportOfUnknownAccountFails()
    {
        auto store = startedStore();
        try {
            (void)store->exportAccount("nope");
            QFAIL("should throw");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("Account not found: nope"));
        }
        const Account a = create(*store, "Solo", "EUR");
        const Json single = json::parse(store->exportAccount(a.id()));
        QStringList keys;
        for (const auto &[k, v] : single.items()) {
            keys << QString::fromStdString(k);
        }
        // Fixes the order of the keys as well as their names.
        QCOMPARE(keys, (QStringList{"version", "exportedAt", "exportName", "exportScope",
                                    "accountId", "accounts"}));
        QVERIFY(single["exportName"] == "Solo");
    }

    // ---- lifetimes ----

    void stateOutlivesItsStore()
    {
        auto store = startedStore();
        const Account a = create(*store, "Main", "EUR");
        // From here the store does not list the account any more, but the test still holds its
        // state.
        waitForTask(store->deleteAccount(a.id()));
        a.state()->addTransaction(TransactionCategory::Spend, 1, "after delete", {});
        store.reset();
        // The state must not call back into a store that no longer exists, so an edit now only
        // changes the state.
        a.state()->addTransaction(TransactionCategory::Spend, 1, "after store", {});
        QCOMPARE(a.state()->transactions().size(), 2);
    }

    // ---- saves on the worker thread ----

private:
    // Holds the worker inside the "appBox" write of the list (after the
    // preference write) until released.
    struct WorkerGate
    {
        // Set on the worker and polled by the test's thread, hence atomic.
        std::atomic<bool> entered = false;
        // Starts without permits, so the worker stops at acquire() until the test releases one.
        QSemaphore proceed;
    };
    // Lets a held worker go when a test ends early, so the store can close.
    struct GateRelease
    {
        std::shared_ptr<WorkerGate> gate;
        // Gives more permits than needed, because later saves pass the same hook and would stop
        // there too. Declare it after the store, so that it runs before the store waits for its
        // worker.
        ~GateRelease() { gate->proceed.release(16); }
    };

    // The hook shares ownership of the gate, so the gate lives as long as the worker may stand at
    // it.
    void holdWorkerInBoxWrite(const std::shared_ptr<WorkerGate> &gate)
    {
        m_boxes->failBeforeWrite = [gate](const QString &box, const QString &key) {
            if (box == LedgerBoxes::appBox && key == "accounts") {
                gate->entered = true;
                // Blocks the worker and not the test, as box writes of a save run there.
                gate->proceed.acquire();
            }
        };
    }

    // The titles of the first account's entries, newest first as they are stored.
    static QStringList titlesIn(const Json &accounts)
    {
        QStringList titles;
        for (const Json &e : accounts[0]["state"]["transactions"]) {
            titles << titleOf(e);
        }
        return titles;
    }

private slots:
    // An edit made while the worker writes the previous snapshot neither
    // waits for it nor shows up in it; it is in the next save.
    void editDuringWorkerSaveGoesToTheNextSave()
    {
        auto store = startedStore();
        const Account account = create(*store, "Main", "EUR");
        waitForTask(store->waitForSaves());
        auto gate = std::make_shared<WorkerGate>();
        const GateRelease release{gate};
        holdWorkerInBoxWrite(gate);
        // Taken with no save running, so the difference at the end is exactly the two saves made
        // below.
        const int before = store->saveCount();

        account.state()->addTransaction(TransactionCategory::Spend, 1, "first", {});
        // Runs the event loop while it waits, which the save needs in order to start at all.
        QTRY_VERIFY2_WITH_TIMEOUT(gate->entered.load(), "the save never reached the worker", 5000);
        // The UI thread goes on while the worker is held.
        account.state()->addTransaction(TransactionCategory::Spend, 2, "second", {});
        // The held save has not ended and so is not counted yet; the second edit did not wait for
        // it.
        QCOMPARE(store->saveCount(), before);
        // The preference copy written by the held save is its own snapshot.
        QCOMPARE(titlesIn(openPreferenceAccounts()), QStringList{"first"});

        m_boxes->failBeforeWrite = {};
        gate->proceed.release();
        waitForTask(store->waitForSaves());
        // One save for the snapshot that was held and one for the edit made meanwhile.
        QCOMPARE(store->saveCount() - before, 2);
        QCOMPARE(titlesIn(openPreferenceAccounts()), (QStringList{"second", "first"}));
        // The later save reached both places, so neither is left with the older snapshot.
        QCOMPARE(boxText(LedgerBoxes::appBox, "accounts"), *m_prefs->getString("accounts"));
    }

    // Closing the store while the worker writes: that save ends, the edit
    // made meanwhile is written before the destructor returns, and nothing
    // is written after it.
    void storeClosedDuringWorkerSave()
    {
        auto store = startedStore();
        const Account account = create(*store, "Main", "EUR");
        waitForTask(store->waitForSaves());
        auto gate = std::make_shared<WorkerGate>();
        holdWorkerInBoxWrite(gate);

        account.state()->addTransaction(TransactionCategory::Spend, 1, "running", {});
        QTRY_VERIFY2_WITH_TIMEOUT(gate->entered.load(), "the save never reached the worker", 5000);
        // Made after the running save took its snapshot, so only a further save can store it.
        account.state()->addTransaction(TransactionCategory::Spend, 2, "pending", {});
        m_boxes->failBeforeWrite = {};
        // Released from another thread while the destructor waits (or before).
        std::thread releaser([gate] {
            // Gives the destructor time to begin its wait, so that the release meets a store that
            // is closing.
            QThread::msleep(50);
            gate->proceed.release();
        });
        // Blocks until the held save has ended and the pending edit is written.
        store.reset();
        releaser.join();

        // Counted right after the destructor has returned, so that any write from then on shows up
        // below.
        const int writes = m_boxes->writeCount;
        const QString stored = *m_prefs->getString("accounts");
        // Waits for the workers to end first; otherwise a late write could come after the
        // comparison.
        QVERIFY2(testsupport::workersEnded(), "a worker of the closed store did not end");
        QCOMPARE(m_boxes->writeCount, writes);
        QCOMPARE(*m_prefs->getString("accounts"), stored);

        auto reopened = startedStore();
        QCOMPARE(reopened->accounts().size(), 1);
        // The running and the pending entry are both there.
        QCOMPARE(reopened->accounts().front().state()->transactions().size(), 2);
        // Opening the data again did not rewrite it.
        QCOMPARE(boxText(LedgerBoxes::appBox, "accounts"), stored);
    }

    // A child process saves entry after entry and reports each awaited save;
    // killed at any moment, every save it reported is read back.
    void killedDuringSavesKeepsEverySaveReportedDone()
    {
        const QString child = QStringLiteral(LW_STORE_SAVE_CHILD);
        // Fails with a plain message when the helper program is missing, instead of running into
        // the timeout.
        QVERIFY2(QFile::exists(child), qPrintable(child + " was not built"));
        const QString folder = m_dir->filePath("killed");
        // Made here and passed to the child, so this process can open what the child has sealed.
        const QByteArray key = CryptoUtils::randomBytes(32).toBase64();
        QProcess p;
        // The child's errors appear in this test's own output, while its standard output stays
        // readable for the count.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(child, {folder, QString::fromLatin1(key)});
        int reported = 0;
        QByteArray pending;
        QElapsedTimer waited;
        waited.start();
        // Goes on until six saves are reported, so the kill comes in the middle of steady saving,
        // with 20 seconds at most for all of it.
        while (reported < 6 && waited.elapsed() < 20000) {
            // Five seconds without any output end the wait; the check after the loop then reports
            // it.
            if (!p.waitForReadyRead(5000)) {
                break;
            }
            pending += p.readAllStandardOutput();
            // The output arrives in pieces of any size. Only complete lines are taken, and the
            // rest waits in "pending" for the next piece.
            for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
                const QByteArray line = pending.left(nl);
                pending.remove(0, nl + 1);
                if (line.startsWith("saved ")) {
                    reported = line.mid(6).toInt();
                }
            }
        }
        QVERIFY2(reported >= 6, "the child did not report its saves in time");
        ::kill(pid_t(p.processId()), SIGKILL);
        // The process has to be gone before its folder is opened here.
        QVERIFY(p.waitForFinished(5000));
        // What it printed before the signal hit.
        pending += p.readAllStandardOutput();
        for (const QByteArray &line : pending.split('\n')) {
            if (line.startsWith("saved ")) {
                // The last piece may be a line cut short, such as "saved 1" out of "saved 12";
                // taking the greater number keeps that from lowering the count.
                reported = std::max(reported, line.mid(6).toInt());
            }
        }

        // Opens the folder as the kill left it, so this also shows that an interrupted write does
        // not stop the next start.
        burrow::Burrow().init((folder + "/boxes").toStdString());
        auto boxes = LedgerBoxes::overBurrow(burrow::Burrow());
        boxes->openBox(LedgerBoxes::appBox);
        m_storage->values.insert("data_encryption_key", QString::fromLatin1(key));
        AccountsStoreServices services;
        services.protectedStorage = m_storage;
        services.preferences = LedgerPreferences::fromPlatform(
            platform::PreferenceStore::openFile(folder + "/prefs.json"));
        services.boxes = boxes;
        auto store = std::make_unique<AccountsStore>(services);
        waitForTask(store->whenStarted());
        QCOMPARE(store->loadStatus(), AccountsStore::LoadStatus::Loaded);
        QCOMPARE(store->accounts().size(), 1);
        QSet<QString> titles;
        for (const TransactionEntry &e : store->accounts().front().state()->transactions()) {
            titles.insert(e.title());
        }
        // Asks only for the saves that were reported. The one under way at the kill may or may not
        // be there.
        for (int i = 1; i <= reported; ++i) {
            QVERIFY2(
                titles.contains(QString("entry %1").arg(i)),
                qPrintable(QString("entry %1 of %2 reported saves is lost").arg(i).arg(reported)));
        }
        // Closes the store before the boxes below it, since closing may still write to them.
        store.reset();
        burrow::Burrow().close();
    }

    void waitingCoroutinesEndWhenTheStoreGoes()
    {
        auto store = startedStore();
        const QString file = R"({"accounts":[{"id":"a","name":"A","state":{}}]})";
        // The task is now waiting inside the store, and nothing has run the event loop to finish
        // it.
        auto task = store->importAccounts(file); // waits for its save
        // The destructor has to end the waiting import, or the wait below would never return.
        store.reset();
        try {
            waitForTask(std::move(task));
            // The passing way is the StoreClosedError caught below; another kind of exception
            // fails the test.
            QFAIL("the import cannot finish without its store");
        } catch (const StoreClosedError &) {
        }
    }
};

// Runs without a GUI but with an event loop, which the store's coroutines and its saves depend on.
QTEST_GUILESS_MAIN(TestAccountsStore)
#include "tst_accounts_store.moc"
