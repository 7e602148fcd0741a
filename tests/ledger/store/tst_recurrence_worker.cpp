/*
 * Runs the recurrence worker against an encrypted account list in a preference file and checks
 * which entries it adds, on which days, and when it leaves the list alone. A test builds accounts
 * with recurring entries, seals them into the preferences with the current key, runs the worker
 * with a fixed clock, then decrypts the list again and compares. The key, the preferences and the
 * in-memory boxes are renewed before each test, so a list has to be stored after that setup, with
 * the key the worker will find in protected storage.
 */
#include "../reminders/reminder_test_support.h"
#include "ledger/store/recurrence_worker.h"
#include "burrow_impl.h"
#include "ledger/records/account_state.h"
#include "ledger/storage/accounts_crypto.h"
#include "ledger/store/accounts_store.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/json.h"
#include "ledger/util/wait_for_task.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ledger;

namespace {

// An entry already in the account before the worker runs, placed relative to today so the rows
// need no fixed dates.
struct Existing
{
    int daysAgo;
    double amount;
    int hour;
};

} // namespace

// Lets the data table carry the list as a column; it has to stand outside the unnamed namespace,
// as it specialises a Qt template.
Q_DECLARE_METATYPE(QList<Existing>)

class TestRecurrenceWorker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The worker's clock reads this on each call, so both runs within one test see the same
    // moment.
    DateTime m_now;
    QByteArray m_key;
    std::shared_ptr<plugins::ProtectedStorage> m_storage;
    std::shared_ptr<LedgerPreferences> m_prefs;
    std::shared_ptr<MemoryLedgerBoxes> m_boxes;

    // Uses the test's own clock, not the system's, so expected days and the worker's days are
    // counted from the same date.
    [[nodiscard]] QDate today() const { return m_now.toLocal().date(); }

    // Each call makes a new state object; entries added through one account never show up in
    // another.
    static Account account(const QString &id, bool background = true)
    {
        AccountSecurity security;
        return Account(id, "Home", "EUR", std::make_shared<AccountState>(), background, security);
    }

    // Dates the template at 01:00 local time (3,600,000,000 microseconds past midnight). Generated
    // entries are expected at midnight, so the template's hour must not carry over to them.
    void addTemplate(const Account &a, const QDate &date, qint64 days,
                     const QString &title = "Rent")
    {
        a.state()->addTransaction(TransactionCategory::Spend, 700, title, "flat",
                                  DateTime::startOfLocalDay(date).addMicroseconds(3600'000'000LL),
                                  true, days);
    }

    // Writes the preference copy only; the boxes stay empty until a worker run fills them.
    void store(const QList<Account> &accounts)
    {
        Json list = Json::array();
        for (const Account &a : accounts) {
            list.push_back(a.toJson());
        }
        m_prefs->setString(AccountsStore::accountsKey,
                           AccountsCrypto::encrypt(m_key, json::dump(list)));
    }

    // Reads the preference copy back through fresh objects, so it shows what was saved and not the
    // state the test still holds. A list must be stored already, as the value is dereferenced
    // unchecked.
    [[nodiscard]] QList<Account> stored() const
    {
        const Json list = json::parse(
            AccountsCrypto::decrypt(*m_prefs->getString(AccountsStore::accountsKey), m_key));
        QList<Account> accounts;
        for (const Json &item : list) {
            accounts.append(Account::fromJson(item));
        }
        return accounts;
    }

    RecurrenceWorkResult run(std::shared_ptr<LedgerBoxes> boxes = {})
    {
        RecurrenceWorkServices s;
        s.protectedStorage = m_storage;
        s.preferences = m_prefs;
        // Without an argument the shared in-memory boxes are used; the locked case passes its own.
        s.boxes = boxes ? boxes : m_boxes;
        s.clock = [this] { return m_now; };
        return waitForTask(runRecurrenceWork(std::move(s)));
    }

private slots:
    void initTestCase()
    {
        testing::useBerlinTime();
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // A week after the change to summer time on 29 March, so occurrences 30 days back fall on
        // the other side of it.
        m_now = testing::berlin(2026, 4, 5, 12, 30);
        m_key = CryptoUtils::randomBytes(32);
        m_storage = plugins::ProtectedStorage::inMemory();
        waitForTask(m_storage->write(AccountsStore::encryptionKeyName,
                                     QString::fromLatin1(m_key.toBase64())));
        // The folder is shared by all tests, so the last test's list has to go before the file is
        // opened again.
        QFile::remove(m_dir.filePath("prefs.json"));
        m_prefs = LedgerPreferences::fromPlatform(
            platform::PreferenceStore::openFile(m_dir.filePath("prefs.json")));
        m_boxes = std::make_shared<MemoryLedgerBoxes>();
    }

    void addsEachDueOccurrenceOnce_data()
    {
        QTest::addColumn<int>("templateDaysAgo");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<QList<Existing>>("existing");
        QTest::addColumn<bool>("background");
        QTest::addColumn<QList<int>>("expectedDaysAgo");
        // Due days are the template's date plus 30 and plus 60, which is 30 days ago and today.
        // The template's own day, 60 days ago, gets no copy.
        QTest::newRow("60 days, every 30")
            << 60 << qint64(30) << QList<Existing>{} << true << QList<int>{0, 30};
        QTest::newRow("dated today")
            << 0 << qint64(30) << QList<Existing>{} << true << QList<int>{};
        QTest::newRow("interval 0 is 30")
            << 60 << qint64(0) << QList<Existing>{} << true << QList<int>{0, 30};
        // The entry is at 21:00 and has no note, yet it takes the place of the occurrence 30 days
        // ago: the match is by day and ignores the hour and the note.
        QTest::newRow("same entry that evening")
            << 60 << qint64(30) << QList<Existing>{{30, 700, 21}} << true << QList<int>{0};
        // A cent of difference makes it another entry, so that day still gets its occurrence.
        QTest::newRow("other amount")
            << 60 << qint64(30) << QList<Existing>{{30, 700.01, 0}} << true << QList<int>{0, 30};
        // The account's background flag does not hold back recurring entries; the result equals
        // the first row.
        QTest::newRow("background processing off")
            << 60 << qint64(30) << QList<Existing>{} << false << QList<int>{0, 30};
    }

    void addsEachDueOccurrenceOnce()
    {
        QFETCH(int, templateDaysAgo);
        QFETCH(qint64, interval);
        QFETCH(QList<Existing>, existing);
        QFETCH(bool, background);
        QFETCH(QList<int>, expectedDaysAgo);

        const Account a = account("1", background);
        addTemplate(a, today().addDays(-templateDaysAgo), interval);
        for (const Existing &e : existing) {
            a.state()->addTransaction(TransactionCategory::Spend, e.amount, "Rent", "",
                                      DateTime::startOfLocalDay(today().addDays(-e.daysAgo))
                                          .addMicroseconds(qint64(e.hour) * 3600'000'000LL));
        }
        store({a});

        const RecurrenceWorkResult first = run();
        QVERIFY2(first.ok, qPrintable(first.failure));
        QCOMPARE(first.added, expectedDaysAgo.size());

        // Generated: plain copies of the template at local midnight (the
        // entries set up above are at another amount or hour).
        QList<int> generated;
        for (const TransactionEntry &e : stored().first().state()->transactions()) {
            const QDate day = e.createdAt().toLocal().date();
            if (!e.recurring() && e.amount() == 700 &&
                e.createdAt() == DateTime::startOfLocalDay(day)) {
                QCOMPARE(e.note(), QString("flat"));
                generated << int(day.daysTo(today()));
            }
        }
        // The expected lists run from today backwards, so the days are sorted ascending before the
        // comparison.
        std::sort(generated.begin(), generated.end());
        QCOMPARE(generated, expectedDaysAgo);

        // Rows that add nothing skip this check, as they give the worker no new entries to put in
        // the box.
        if (first.added > 0) {
            // The entries box holds the same entries, sealed.
            m_boxes->openBox(LedgerBoxes::transactionsBox);
            const BoxRead tx = m_boxes->get(LedgerBoxes::transactionsBox, "tx_1");
            QCOMPARE(tx.kind, BoxRead::Kind::Text);
            QCOMPARE(json::parse(AccountsCrypto::decrypt(tx.text, m_key)).size(),
                     size_t(stored().first().state()->transactions().size()));
        }

        // The check above opened this box itself, so it is shut before the worker runs again.
        m_boxes->closeBox(LedgerBoxes::transactionsBox);
        // With the clock unchanged, the entries of the first run must count as present and nothing
        // may be added twice.
        const RecurrenceWorkResult second = run();
        QVERIFY(second.ok);
        QCOMPARE(second.added, 0);
        // The worker has let go of the boxes again.
        QVERIFY(!m_boxes->isBoxOpen(LedgerBoxes::appBox));
    }

    void occurrencesStayAtMidnightAcrossTheClockChange()
    {
        // Summer time starts on 29 March: the occurrence on 31 March is that
        // day's midnight, not 30 x 24 hours after 1 March.
        const Account a = account("1");
        // The template is at 01:00 on 1 March. The next date after 31 March would be 30 April,
        // past today, hence exactly one entry.
        addTemplate(a, QDate(2026, 3, 1), 30);
        store({a});
        QCOMPARE(run().added, 1);
        const TransactionEntry generated = stored().first().state()->transactions().first();
        QVERIFY(!generated.recurring());
        QCOMPARE(generated.createdAt().toIsoString(), QString("2026-03-31T00:00:00.000"));
    }

    void boundsMatchTheAppsOwnRun()
    {
        // 365 intervals per template; 2,000 entries per run, the rest next time.
        QList<Account> accounts;
        for (int i = 0; i < 6; ++i) {
            accounts << account(QString::number(i + 1));
            // Each template has 400 days behind it but yields 365 entries, 2,190 over six
            // accounts. The first run stops at 2,000, the second adds the other 190, and the third
            // finds nothing.
            addTemplate(accounts.last(), today().addDays(-400), 1);
        }
        store(accounts);
        QCOMPARE(run().added, 2000);
        QCOMPARE(run().added, 6 * 365 - 2000);
        QCOMPARE(run().added, 0);
    }

    void leavesTheStoredLedgerAloneWhenItCannotWorkSafely_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no device key") << "nokey";
        QTest::newRow("not a list") << "damaged";
        QTest::newRow("store alive in this process") << "livestore";
        QTest::newRow("boxes held by the app") << "locked";
    }

    void leavesTheStoredLedgerAloneWhenItCannotWorkSafely()
    {
        QFETCH(QString, situation);
        const Account a = account("1");
        addTemplate(a, today().addDays(-60), 30);
        store({a});

        std::shared_ptr<LedgerBoxes> boxes = m_boxes;
        std::unique_ptr<burrow::BurrowImpl> app;
        std::unique_ptr<burrow::BurrowImpl> worker;
        std::unique_ptr<AccountsStore> liveStore;
        QTemporaryDir boxDir;
        if (situation == "nokey") {
            waitForTask(m_storage->removeAll());
        } else if (situation == "damaged") {
            // The text decrypts and parses, but holds an object, so the failure comes from its
            // shape and not from the key.
            m_prefs->setString(AccountsStore::accountsKey,
                               AccountsCrypto::encrypt(m_key, "{\"not\":\"a list\"}"));
        } else if (situation == "livestore") {
            AccountsStoreServices s;
            s.protectedStorage = m_storage;
            s.preferences = m_prefs;
            // The store has to live until the run is over, which is why it is kept in a variable
            // outside this branch.
            liveStore = std::make_unique<AccountsStore>(std::move(s));
        } else if (situation == "locked") {
            // Two box stores on one folder stand for the app and the worker.
            app = std::make_unique<burrow::BurrowImpl>();
            app->init(boxDir.path().toStdString());
            app->openBox("appBox");
            worker = std::make_unique<burrow::BurrowImpl>();
            worker->init(boxDir.path().toStdString());
            boxes = LedgerBoxes::overBurrow(*worker);
        }
        // Taken after the setup, since the damaged case replaces the list. Comparing the sealed
        // text also catches a rewrite with the same content.
        const QString before = *m_prefs->getString(AccountsStore::accountsKey);

        const RecurrenceWorkResult result = run(boxes);
        QVERIFY(!result.ok);
        QCOMPARE(result.added, 0);
        QVERIFY(!result.failure.isEmpty());
        QCOMPARE(*m_prefs->getString(AccountsStore::accountsKey), before);
        QCOMPARE(m_boxes->writeCount, 0);
        // A worker that was refused must not keep any box open, or it would stand in the way of
        // the app.
        if (worker) {
            QVERIFY(!worker->isBoxOpen("appbox"));
            QVERIFY(!worker->isBoxOpen("transactions"));
        }
    }

    void nothingStoredIsNothingToDo()
    {
        // The key exists but no list does. That counts as success, and the worker must not create
        // an empty list.
        const RecurrenceWorkResult result = run();
        QVERIFY(result.ok);
        QCOMPARE(result.added, 0);
        QVERIFY(!m_prefs->containsKey(AccountsStore::accountsKey));
        QCOMPARE(m_boxes->writeCount, 0);
    }
};

QTEST_GUILESS_MAIN(TestRecurrenceWorker)
#include "tst_recurrence_worker.moc"
