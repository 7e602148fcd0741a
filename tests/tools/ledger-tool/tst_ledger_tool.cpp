// Runs the built ledger-tool the way a developer would from a shell.
#include "ledger_tool_process.h"

#include <QTest>

namespace {

using tooltest::Result;

// The time zone is pinned to UTC so that the dates in the expected output do not depend on the
// machine. Without an input argument the tool gets an empty standard input that is closed at once.
Result run(const QStringList &args, const QByteArray &input = {})
{
    return tooltest::runLedgerTool(args, input, {{"TZ", "UTC"}});
}

} // namespace

class TestLedgerTool : public QObject
{
    Q_OBJECT

private slots:
    void sealsAndOpens()
    {
        // The passphrase has a space inside and the refused one below differs from it only by a
        // trailing space, so a tool that trimmed or split its arguments would fail here.
        const Result sealed = run({"seal", "--passphrase", "p w"}, "hello");
        QCOMPARE(sealed.exitCode, 0);
        QVERIFY(sealed.out.startsWith("{\"salt\":"));

        const Result opened = run({"open", "--passphrase", "p w"}, sealed.out);
        QCOMPARE(opened.exitCode, 0);
        QCOMPARE(opened.out, QByteArray("hello"));

        // A refusal has to leave standard output empty, so that a shell redirect never receives
        // part of the plain text.
        const Result refused = run({"open", "--passphrase", "p w "}, sealed.out);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(refused.err.contains("passphrase is wrong"), refused.err);

        // Set in the test's own environment, which the runner copies for each process it starts;
        // the tool is then given the variable's name and not the passphrase.
        qputenv("LEDGER_TEST_PASSPHRASE", "p w");
        const Result fromEnv =
            run({"open", "--passphrase-env", "LEDGER_TEST_PASSPHRASE"}, sealed.out);
        QCOMPARE(fromEnv.out, QByteArray("hello"));
    }

    void printsLogDates()
    {
        const Result result = run({"logdate", "2026-05-01"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("May. 1, 2026\n"));
        QCOMPARE(run({"logdate", "tomorrow"}).exitCode, 1);
    }

    void hashesAndVerifies()
    {
        const Result hashed = run({"hash", "0420"});
        QCOMPARE(hashed.exitCode, 0);
        // Trimming drops the last line end, which would otherwise give split() a third, empty
        // piece. Below, mid(5) cuts the first five characters off each line and the rest goes back
        // to the tool as salt and hash.
        const QList<QByteArray> lines = hashed.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QString salt = QString::fromLatin1(lines[0].mid(5));
        const QString hash = QString::fromLatin1(lines[1].mid(5));
        QCOMPARE(run({"verify", "0420", "--salt", salt, "--hash", hash}).exitCode, 0);
        QCOMPARE(run({"verify", "0421", "--salt", salt, "--hash", hash}).exitCode, 1);
        // A wrong PIN and a malformed salt both exit with 1, so the error text is what tells them
        // apart; "*" is not in the base64 alphabet.
        const Result badSalt = run({"verify", "0420", "--salt", "*", "--hash", hash});
        QCOMPARE(badSalt.exitCode, 1);
        QVERIFY(badSalt.err.contains("base64"));
    }

    void normalizesAccounts()
    {
        // The input is loosely typed on purpose: a numeric entry id, "true" and "12.5" as text,
        // and a hex colour. 0xFF112233 comes out as 4278190080 + 1122867 = 4279312947, and the
        // entry's missing updatedAt takes its createdAt. The output is compared as bytes, so key
        // order and the form of 1000.0 count too.
        const Result result =
            run({"normalize"},
                R"({"name":"Main","id":"a1","state":{"seedColor":"0xFF112233","transactions":)"
                R"([{"id":5,"recurring":"true","amount":"12.5","createdAt":"2024-01-02"}]}})");
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(
            result.out,
            QByteArray(
                R"({"id":"a1","name":"Main","updatedAt":"1970-01-01T00:00:00.000","currency":"USD",)"
                R"("passwordHash":null,"passwordSalt":null,"pinHash":null,"pinSalt":null,)"
                R"("enableBiometric":false,"enableBackgroundProcessing":true,"state":{"transactions":)"
                R"([{"id":"5","category":"spend","amount":12.5,"title":"","tag":"",)"
                R"("createdAt":"2024-01-02T00:00:00.000","updatedAt":"2024-01-02T00:00:00.000",)"
                R"("recurring":true,"recurrenceDays":30}],"deletedTransactions":{},)"
                R"("seedColor":4279312947,"isDarkMode":false,"savingsTarget":1000.0,)"
                R"("settingsUpdatedAt":"1970-01-01T00:00:00.000"}})"
                "\n"));

        // A numeric id is converted to text in an entry, as 5 was above, but refused on the
        // account itself.
        const Result refused = run({"normalize"}, R"({"id":7,"name":"Main","state":{}})");
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(refused.err.contains("\"id\" must be text"), refused.err);

        QCOMPARE(run({"normalize"}, "not json").exitCode, 1);
    }

    void explainsItsUsage()
    {
        // Exit code 2 stands for a wrong call, as against 1 for a command that ran and failed.
        const Result none = run({});
        QCOMPARE(none.exitCode, 2);
        QVERIFY(none.err.contains("normalize"));
        QCOMPARE(run({"seal"}).exitCode, 2);
        QCOMPARE(run({"no-such-command"}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestLedgerTool)
#include "tst_ledger_tool.moc"
