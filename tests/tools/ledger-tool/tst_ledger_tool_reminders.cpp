// ledger-tool worker and reminders on a stored ledger, run as from a shell.
#include "burrow/burrow.h"
#include "ledger/records/account.h"
#include "ledger/records/account_state.h"
#include "ledger/storage/accounts_crypto.h"
#include "ledger_tool_process.h"
#include "platform/preference_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/format_log_date.h"
#include "ledger/util/json.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <ctime>

using namespace ledger;

namespace {

using tooltest::Result;

// The tool gets the same zone that initTestCase() sets for the test process, so both agree on
// where a local day begins.
Result run(const QString &dataDir, const QStringList &args)
{
    return tooltest::runLedgerTool(args, {},
                                   {{"TZ", "Europe/Berlin"}, {"LEDGERWICK_DATA_DIR", dataDir}});
}

} // namespace

// The slots run in declaration order on the one ledger that initTestCase() stores. The worker test
// changes that ledger, and the tests after it see the entries it added.
class TestLedgerToolReminders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Encrypts the account list here and is also written to the tool's key file, so that the tool
    // can decrypt what the test stored.
    QByteArray m_key;

    QString prefsPath() const { return m_dir.filePath("preferences.json"); }
    Result tool(const QStringList &args) const { return run(m_dir.path(), args); }

    // Returns the text as stored, still encrypted. It may be called only after initTestCase() has
    // stored the accounts, since the value is dereferenced.
    QString storedAccounts() const
    {
        return *platform::PreferenceStore::openFile(prefsPath())->getString("accounts");
    }

private slots:
    void initTestCase()
    {
        // qputenv() changes the variable alone; tzset() makes the C library take it up. The dates
        // computed in this process would otherwise follow the machine's zone and could differ from
        // the tool's by a day.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath("boxes")));
        // The key has to be in the folder before the first command, as base64 text in the JSON
        // file; the list below is encrypted with the same bytes.
        m_key = CryptoUtils::randomBytes(32);
        QFile keys(m_dir.filePath("protected_storage.json"));
        QVERIFY(keys.open(QIODevice::WriteOnly));
        keys.write("{\"data_encryption_key\":\"" + m_key.toBase64() + "\"}");
        keys.close();

        // One template due twice (60 and 30 days after its date), one due
        // next in 20 days.
        const QDate today = QDate::currentDate();
        auto state = std::make_shared<AccountState>();
        // The dates are relative to today, so the counts hold on whatever day the test runs: -60 +
        // 30 = -30 and -30 + 30 = 0 are due, today included, and the next one at +30 is not.
        state->addTransaction(TransactionCategory::Spend, 950, "Rent", "",
                              DateTime::startOfLocalDay(today.addDays(-60)), true, 30);
        state->addTransaction(TransactionCategory::Income, 3000, "Salary", "",
                              DateTime::startOfLocalDay(today.addDays(-10)), true, 30);
        const Account account("1700000000000000", "Home", "EUR", state, true, {});
        Json list = Json::array();
        list.push_back(account.toJson());
        platform::PreferenceStore::openFile(prefsPath())
            ->setString("accounts", AccountsCrypto::encrypt(m_key, json::dump(list)));
    }

    void workerAddsTheDueEntriesOnce()
    {
        const Result first = tool({"worker"});
        QCOMPARE(first.out, QByteArray("true\n"));
        QVERIFY2(first.err.contains("added 2 entries"), first.err);
        QCOMPARE(first.exitCode, 0);

        // This is a new process that knows just what the first one saved. If the added entries
        // were not stored, or not recognised as already made, it would add them again.
        const Result second = tool({"worker"});
        QCOMPARE(second.out, QByteArray("true\n"));
        QVERIFY2(second.err.contains("added 0 entries"), second.err);
    }

    void workerLeavesABoxHeldByTheAppAlone()
    {
        // The test process plays the app here: it opens the same box in the same folder, so the
        // tool, as a second process, finds it taken.
        burrow::Burrow().init(m_dir.filePath("boxes").toStdString());
        burrow::Burrow().openBox("appBox");
        const QString before = storedAccounts();
        // A new entry would be due if the worker ran.
        const Result result = tool({"worker"});
        // Closed before the checks, because a failing QCOMPARE leaves the function at once and the
        // box would stay held for the next test.
        burrow::Burrow().close();
        QCOMPARE(result.out, QByteArray("false\n"));
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("another process"), result.err);
        QCOMPARE(storedAccounts(), before);
    }

    void remindersListsTheDailySetAndTheRecurringOnes()
    {
        // The first call schedules and prints; the second, without the option, must print the same
        // lines from what was kept between the two processes.
        const Result scheduled = tool({"reminders", "--schedule"});
        QVERIFY2(scheduled.exitCode == 0, scheduled.err);
        const Result listed = tool({"reminders"});
        QCOMPARE(listed.out, scheduled.out);

        const QTimeZone berlin("Europe/Berlin");
        QMap<int, QStringList> byId;
        // The output ends with a line end, so split() gives an empty last piece, which is skipped.
        for (const QByteArray &line : listed.out.split('\n')) {
            if (!line.isEmpty()) {
                const QStringList fields = QString::fromUtf8(line).split('\t');
                QCOMPARE(fields.size(), 6);
                byId.insert(fields[0].toInt(), fields);
            }
        }
        const QStringList hours{"08:00:00", "12:00:00", "18:00:00"};
        for (int i = 0; i < 3; ++i) {
            // The daily reminders have the fixed ids 1001, 1002 and 1003, in the order of the
            // hours. value() gives an empty list for an id that is not there, so a lost reminder
            // fails the comparisons and does not crash the test.
            const QStringList fields = byId.value(1001 + i);
            QCOMPARE(fields.value(2), QString("Europe/Berlin"));
            QCOMPARE(fields.value(3), QString("daily"));
            // Local wall-clock hour with that day's Berlin offset.
            const QString when = fields.value(1);
            // In "2026-05-01T08:00:00+02:00" the date takes characters 0 to 9 and the time the 8
            // from position 11.
            QCOMPARE(when.mid(11, 8), hours[i]);
            // Built from the printed date, so the check holds whether the next occurrence is today
            // or tomorrow, and the offset is the one Berlin has on that day.
            const QDateTime expected(QDate::fromString(when.left(10), Qt::ISODate),
                                     QTime::fromString(hours[i]), berlin);
            QCOMPARE(when, expected.toString(Qt::ISODate));
        }

        for (const auto &[title, daysAhead] : {std::pair{"Rent", 30}, std::pair{"Salary", 20}}) {
            const QDate next = QDate::currentDate().addDays(daysAhead);
            const QString body = title + QString(" will recur on ") + formatLogDate(next);
            QStringList found;
            // These reminders are looked up by their text, as the test does not assume an id for
            // them.
            for (const QStringList &fields : std::as_const(byId)) {
                if (fields[5] == body) {
                    found = fields;
                }
            }
            QVERIFY2(!found.isEmpty(), qPrintable(body + "\n" + listed.out));
            QCOMPARE(found[3], QString("once"));
            // Midnight of the day before, in local time.
            QCOMPARE(found[1], next.addDays(-1).startOfDay(berlin).toString(Qt::ISODate));
        }
        // Three daily reminders and one for each template. Two lines with the same id would share
        // one map entry and make the count too small.
        QCOMPARE(byId.size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestLedgerToolReminders)
#include "tst_ledger_tool_reminders.moc"
