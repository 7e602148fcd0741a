// `ledger-tool store`: every command is its own process, so each one reads
// what the one before left in the data folder.
#include "ledger_tool_process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Runs `ledger-tool store` as child processes against one temporary data folder and checks exit
// codes, output and the files left behind. Qt Test calls the slots in the order they are declared,
// and the folder lives as long as the test object, so each slot finds what the one before it left
// there. A slot that needs a clean listing therefore starts with a wipe. Where a test needs
// damage, it edits the files itself between two commands, when no child process is running.
class TestLedgerToolStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_data;

    using Result = tooltest::Result;

    Result store(const QStringList &args, const QByteArray &input = {})
    {
        // The time zone is pinned so that the dates do not depend on the machine. Berlin is an
        // hour ahead of UTC in January, so a midnight wrongly printed in UTC would show as 23:00
        // of the day before and fail the listing checks.
        return tooltest::runLedgerTool(
            QStringList{"store"} + args, input,
            {{"TZ", "Europe/Berlin"}, {"LEDGERWICK_DATA_DIR", m_data.path()}});
    }

    QJsonObject preferences() const
    {
        // Read afresh on each call, because the child processes rewrite the file between calls. A
        // file that is missing or does not parse gives an empty object.
        QFile file(m_data.filePath("preferences.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private slots:
    void recurringEntryExportWipeImport()
    {
        const Result created = store({"create", "Main", "--currency", "EUR"});
        QCOMPARE(created.exitCode, 0);
        // `create` prints the new account's id; the line end has to go before the id can serve as
        // an argument.
        const QString id = QString::fromLatin1(created.out.trimmed());
        QCOMPARE(store({"add", id, "--amount", "750", "--title", "Rent secret", "--date",
                        "2026-01-01", "--every", "30"})
                     .exitCode,
                 0);

        const Result listed = store({"list"});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY2(listed.out.contains(
                     "2026-01-01T00:00:00.000\tspend\t750.00\tRent secret\tevery 30 days"),
                 listed.out);
        // 1 January plus 30 days is 31 January. The line end straight after the title shows that
        // the repeat does not carry the "every 30 days" column of the entry itself.
        QVERIFY(listed.out.contains("2026-01-31T00:00:00.000\tspend\t750.00\tRent secret\n"));
        // The two lines above and at least one further repeat; the exact number is left open.
        QVERIFY(listed.out.count("Rent secret") >= 3);

        QFile file(m_data.filePath("preferences.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The title must not be readable in the preferences file.
        QVERIFY(!file.readAll().contains("Rent"));

        const Result exported = store({"export", "--passphrase", "p w"});
        QCOMPARE(exported.exitCode, 0);
        QCOMPARE(store({"wipe"}).exitCode, 0);
        QCOMPARE(store({"list"}).out, QByteArray());
        // The wrong passphrase differs only by a trailing space, so this fails if the tool ever
        // trims passphrases.
        const Result refused = store({"import", "--passphrase", "p w "}, exported.out);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("passphrase is wrong"), refused.err);
        QCOMPARE(store({"import", "--passphrase", "p w"}, exported.out).exitCode, 0);
        // The listing has to come back byte for byte, repeats included.
        QCOMPARE(store({"list"}).out, listed.out);
    }

    // After a crash the box store repairs the file it finds at open; its
    // note goes to standard error, so an export through standard output is
    // the envelope alone and imports again.
    void exportAfterATornTailIsTheEnvelopeAlone()
    {
        QCOMPARE(store({"wipe"}).exitCode, 0);
        const QString id = QString::fromLatin1(store({"create", "Torn"}).out.trimmed());
        QCOMPARE(store({"add", id, "--amount", "12", "--title", "Kept"}).exitCode, 0);
        const QByteArray listed = store({"list"}).out;
        QFile box(m_data.filePath("boxes/appbox.burrow"));
        QVERIFY(box.open(QIODevice::Append));
        // Only the tail is damaged: the frames before these five bytes stay whole, so the listing
        // taken above is still what the import must restore.
        box.write(QByteArray::fromHex("4000000001")); // the start of a frame, cut short
        box.close();

        const Result exported = store({"export", "--passphrase", "p"});
        QCOMPARE(exported.exitCode, 0);
        QVERIFY2(exported.err.contains("Recovering corrupted box."), exported.err);
        QJsonParseError error;
        // Qt's parser rejects text before or after the JSON value, so a repair note mixed into
        // standard output would fail here.
        QVERIFY2(QJsonDocument::fromJson(exported.out, &error).isObject(), exported.out);
        // Without the wipe, the last comparison could pass on the old data instead of the imported
        // data.
        QCOMPARE(store({"wipe"}).exitCode, 0);
        QCOMPARE(store({"import", "--passphrase", "p"}, exported.out).exitCode, 0);
        QCOMPARE(store({"list"}).out, listed);
    }

    void damagedAccountIsKeptBeforeTheNextSave()
    {
        QCOMPARE(store({"create", "Old"}).exitCode, 0);
        // A stored list whose account has a numeric id does not read.
        QJsonObject prefs = preferences();
        const QString damaged = R"([{"id":5,"name":"damaged","state":{}}])";
        // The account list is stored as JSON text inside a string value, so the damaged list goes
        // in as a string and not as a nested array.
        prefs["accounts"] = QJsonObject{{"type", "string"}, {"value", damaged}};
        QFile file(m_data.filePath("preferences.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(prefs).toJson());
        file.close();
        // With the boxes gone, the edited preferences file is what the next command has to go by.
        QVERIFY(QDir(m_data.filePath("boxes")).removeRecursively());

        // Reading commands refuse, with the reason, and write nothing.
        for (const QStringList &reading :
             {QStringList{"list"}, QStringList{"export", "--passphrase", "p"}}) {
            const Result refused = store(reading);
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2(refused.out.isEmpty(), refused.out);
            QVERIFY2(refused.err.contains("could not be read: ") && refused.err.contains("id"),
                     refused.err);
        }
        QVERIFY(!preferences().contains("accounts_unread_backup"));

        const Result created = store({"create", "New"});
        QCOMPARE(created.exitCode, 0);
        QVERIFY2(created.err.contains("kept under \"accounts_unread_backup\""), created.err);
        // The copy holds the unreadable text unchanged, not a repaired form of it.
        QCOMPARE(preferences()["accounts_unread_backup"].toObject()["value"].toString(), damaged);

        // Damaged again: the copy goes to the next free name, and the
        // warning names it.
        const QString damaged2 = R"([{"id":6,"name":"damaged again","state":{}}])";
        // Read again, since `create` has rewritten the file. Writing back the older object would
        // drop the first backup, and its name would be free again.
        prefs = preferences();
        prefs["accounts"] = QJsonObject{{"type", "string"}, {"value", damaged2}};
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(prefs).toJson());
        file.close();
        QVERIFY(QDir(m_data.filePath("boxes")).removeRecursively());
        const Result again = store({"create", "Newer"});
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.err.contains("kept under \"accounts_unread_backup_2\""), again.err);
        QCOMPARE(preferences()["accounts_unread_backup_2"].toObject()["value"].toString(),
                 damaged2);
    }
};

QTEST_GUILESS_MAIN(TestLedgerToolStore)
#include "tst_ledger_tool_store.moc"
