// `ledger-tool store`: every command is its own process, so each one reads
// what the one before left in the data folder.
#include "ledger_tool_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

// The slots run in declaration order on one data folder. The first expects it empty, the second
// wipes it, the third adds to what it finds and replaces the stored list, and the ones that follow
// call freshFolder() so that their counts and comparisons do not depend on earlier tests.
class TestLedgerToolStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_data;

    using Result = tooltest::Result;
    using Variables = QList<std::pair<QString, QString>>;

    // The variables in more come last and are inserted in order, so they win over the two defaults
    // when a name occurs twice.
    Result store(const QStringList &args, const QByteArray &input = {}, const Variables &more = {})
    {
        return tooltest::runLedgerTool(
            QStringList{"store"} + args, input,
            Variables{{"TZ", "Europe/Berlin"}, {"LEDGERWICK_DATA_DIR", m_data.path()}} + more);
    }

    // Read from disk on each call, since every command may rewrite the file. A file that cannot be
    // opened gives an empty object, in which no key is found.
    QJsonObject preferences() const
    {
        QFile file(m_data.filePath("preferences.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The marker makes an absent file differ from an empty one, so comparing two results also
    // shows whether a file was created or removed in between.
    QByteArray bytesOf(const QString &name) const
    {
        QFile file(m_data.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
    }

    // A fresh data folder for the tests below, which count its accounts.
    void freshFolder()
    {
        // The folder is made again under the same path, because that path is what store() hands to
        // the tool and what m_data removes at the end.
        QDir dir(m_data.path());
        QVERIFY(dir.removeRecursively());
        QVERIFY(QDir().mkpath(m_data.path()));
    }

    // Returns the id that the command prints, or an empty string when it failed; callers test for
    // that before they use it.
    QString create(const QString &name)
    {
        const Result created = store({"create", name});
        return created.exitCode == 0 ? QString::fromLatin1(created.out.trimmed()) : QString();
    }

private slots:
    void recurringEntryExportWipeImport()
    {
        const Result created = store({"create", "Main", "--currency", "EUR"});
        QCOMPARE(created.exitCode, 0);
        const QString id = QString::fromLatin1(created.out.trimmed());
        // The start date is fixed, so the first repeat is known: 2026-01-01 plus 30 days is
        // 2026-01-31.
        QCOMPARE(store({"add", id, "--amount", "750", "--title", "Rent secret", "--date",
                        "2026-01-01", "--every", "30"})
                     .exitCode,
                 0);

        const Result listed = store({"list"});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY2(listed.out.contains(
                     "2026-01-01T00:00:00.000\tspend\t750.00\tRent secret\tevery 30 days"),
                 listed.out);
        // The line ends right after the title: an entry made from the template does not itself
        // carry the "every 30 days" column.
        QVERIFY(listed.out.contains("2026-01-31T00:00:00.000\tspend\t750.00\tRent secret\n"));
        // The number of repeats grows with today's date, so only a lower bound can be checked: the
        // template, 2026-01-31 and 2026-03-02 make three.
        QVERIFY(listed.out.count("Rent secret") >= 3);

        // The title must not be readable in the preference file, though the listing above shows
        // it.
        QFile file(m_data.filePath("preferences.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("Rent"));

        const Result exported = store({"export", "--passphrase", "p w"});
        QCOMPARE(exported.exitCode, 0);
        QCOMPARE(store({"wipe"}).exitCode, 0);
        QCOMPARE(store({"list"}).out, QByteArray());
        // The refused import comes first and must leave the wiped folder as it is; the right one
        // then goes through without --replace.
        const Result refused = store({"import", "--passphrase", "p w "}, exported.out);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("passphrase is wrong"), refused.err);
        QCOMPARE(store({"import", "--passphrase", "p w"}, exported.out).exitCode, 0);
        // Equal to the byte: the repeats come back as they were exported and are not generated a
        // second time on load.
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
        // Opened for appending, so the frames already written stay whole and the broken one is the
        // last in the file, as after a crash in the middle of a write.
        QFile box(m_data.filePath("boxes/appbox.burrow"));
        QVERIFY(box.open(QIODevice::Append));
        box.write(QByteArray::fromHex("4000000001")); // the start of a frame, cut short
        box.close();

        const Result exported = store({"export", "--passphrase", "p"});
        QCOMPARE(exported.exitCode, 0);
        QVERIFY2(exported.err.contains("Recovering corrupted box."), exported.err);
        QJsonParseError error;
        // fromJson() accepts one document and nothing else but white space, so a recovery note
        // before or after the envelope would make this fail.
        QVERIFY2(QJsonDocument::fromJson(exported.out, &error).isObject(), exported.out);
        QCOMPARE(store({"wipe"}).exitCode, 0);
        QCOMPARE(store({"import", "--passphrase", "p"}, exported.out).exitCode, 0);
        QCOMPARE(store({"list"}).out, listed);
    }

    void damagedAccountIsKeptBeforeTheNextSave()
    {
        // This first command gives the folder a device key and a preference file, which the test
        // then edits.
        QCOMPARE(store({"create", "Old"}).exitCode, 0);
        // A stored list whose account has a numeric id does not read.
        QJsonObject prefs = preferences();
        const QString damaged = R"([{"id":5,"name":"damaged","state":{}}])";
        // Written in the form the preference file uses for a text, an object with type and value;
        // the backup is read back in the same form below.
        prefs["accounts"] = QJsonObject{{"type", "string"}, {"value", damaged}};
        QFile file(m_data.filePath("preferences.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(prefs).toJson());
        file.close();
        // Removed so that the damaged list is the one the next load meets, and not a copy kept in
        // the boxes from before the damage.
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
        // The refused commands saved nothing, so there was no reason yet to set the unread list
        // aside.
        QVERIFY(!preferences().contains("accounts_unread_backup"));

        // Creating an account saves a new list over the unread one, so the old text must be copied
        // first. It is compared in full, as the copy is all that is left of it.
        const Result created = store({"create", "New"});
        QCOMPARE(created.exitCode, 0);
        QVERIFY2(created.err.contains("kept under \"accounts_unread_backup\""), created.err);
        QCOMPARE(preferences()["accounts_unread_backup"].toObject()["value"].toString(), damaged);

        // Damaged again: the copy goes to the next free name, and the
        // warning names it.
        const QString damaged2 = R"([{"id":6,"name":"damaged again","state":{}}])";
        // Read again so that the first backup is still in the file when it is written back. With
        // the older object that name would be free once more and the second copy would not need
        // "_2".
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

    // Without a readable device key no command but the wipe reads or writes
    // anything, and no new key is made: the data opens again once the key
    // is back.
    void lostDeviceKey_data()
    {
        QTest::addColumn<QByteArray>("keyFile"); // empty: the file is gone
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << "the device key is missing";
        // This row's file is JSON cut short, while the next one parses and holds a key that cannot
        // be used. Both must be reported as unreadable, not as missing: the first row alone has
        // that reason.
        QTest::newRow("damaged file") << QByteArray("{\"data_encryption_key\":") << "unreadable";
        QTest::newRow("damaged key")
            << QByteArray("{\"data_encryption_key\":\"c2hvcnQ=\"}") << "unreadable";
    }
    void lostDeviceKey()
    {
        QFETCH(QByteArray, keyFile);
        QFETCH(QString, reason);
        freshFolder();
        QVERIFY(!create("Main").isEmpty());
        // Both files are remembered while intact: the key to put it back later, the preferences to
        // show that no refused command touched them.
        const QByteArray key = bytesOf("protected_storage.json");
        const QByteArray prefs = bytesOf("preferences.json");
        QFile::remove(m_data.filePath("protected_storage.json"));
        if (!keyFile.isEmpty()) {
            QFile file(m_data.filePath("protected_storage.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(keyFile);
        }
        // Taken after the inner block has closed the file, so it is what the tool will find. In
        // the "missing" row it is the "(absent)" marker, and the comparison below then fails if a
        // command creates a key file.
        const QByteArray lost = bytesOf("protected_storage.json");

        // Reading, writing and exporting commands are all tried; create matters most, as it is the
        // one that would have a reason to make a key.
        for (const QStringList &command : {QStringList{"list"}, QStringList{"create", "Other"},
                                           QStringList{"export", "--passphrase", "p"}}) {
            const Result refused = store(command);
            QVERIFY2(refused.exitCode == 1, refused.err);
            QVERIFY2(refused.err.contains(reason.toUtf8()), refused.err);
            QVERIFY2(refused.out.isEmpty(), refused.out);
        }
        QCOMPARE(bytesOf("protected_storage.json"), lost); // no new key
        QCOMPARE(bytesOf("preferences.json"), prefs);

        QFile restored(m_data.filePath("protected_storage.json"));
        QVERIFY(restored.open(QIODevice::WriteOnly | QIODevice::Truncate));
        restored.write(key);
        restored.close();
        // With the old key back the account reads again, which shows that the refusals had cost
        // nothing.
        const Result listed = store({"list"});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY2(listed.out.contains("\tMain\t"), listed.out);

        // Starting over stays possible without the key.
        QFile::remove(m_data.filePath("protected_storage.json"));
        // The wipe must leave a folder that works: the list after it succeeds and is empty, where
        // it was refused before for want of a key.
        QCOMPARE(store({"wipe"}).exitCode, 0);
        const Result empty = store({"list"});
        QCOMPARE(empty.exitCode, 0);
        QCOMPARE(empty.out, QByteArray());
    }

    // A save that cannot write a copy the load reads fails the command, with
    // the reason; the next load still shows every account that was saved.
    void failedSaveFailsTheCommand_data()
    {
        QTest::addColumn<QString>("fullDisk");
        QTest::newRow("preference file") << "1";
        QTest::newRow("box files") << "boxes";
    }
    void failedSaveFailsTheCommand()
    {
        QFETCH(QString, fullDisk);
        freshFolder();
        const QString id = create("Main");
        QVERIFY(!id.isEmpty());
        const QByteArray prefs = bytesOf("preferences.json");
        // Passed with the failing commands only. The plain store() calls before and after them run
        // as if the disk had room.
        const Variables full{{"LEDGERWICK_FULL_DISK_FOR_TESTING", fullDisk}};
        // One command changes an existing account and the other adds one, so both kinds of change
        // have to report a failed save.
        for (const QStringList &command :
             {QStringList{"add", id, "--amount", "5", "--title", "Tea"},
              QStringList{"create", "Other"}}) {
            const Result failed = store(command, {}, full);
            QVERIFY2(failed.exitCode == 1, failed.err);
            QVERIFY2(failed.err.contains("could not save the changes: the disk is full"),
                     failed.err);
        }
        const Result listed = store({"list"});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY(listed.out.contains("\tMain\t"));
        // The stricter checks hold only when the preference file could not be written. In the
        // "boxes" row that file is not the one that fails, so the change may have reached it and
        // the listing may show it.
        if (fullDisk == "1") {
            QCOMPARE(bytesOf("preferences.json"), prefs);
            QVERIFY(!listed.out.contains("Tea") && !listed.out.contains("Other"));
        }
    }

    // A file that would replace the folder's whole list is imported only
    // when that is asked for.
    void wholeListImportNeedsReplace()
    {
        freshFolder();
        QVERIFY(!create("A").isEmpty());
        QVERIFY(!create("B").isEmpty());
        const Result exported = store({"export", "--passphrase", "p"});
        QCOMPARE(exported.exitCode, 0);
        // Made after the export, so C is in the folder but not in the file. It is the account that
        // a replacing import would lose.
        QVERIFY(!create("C").isEmpty());

        const Result refused = store({"import", "--passphrase", "p"}, exported.out);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("holds 3 accounts") && refused.err.contains("--replace"),
                 refused.err);
        // None of these accounts has entries, so the listing has one line for each and counting
        // line ends counts accounts.
        QCOMPARE(store({"list"}).out.count('\n'), 3);

        QCOMPARE(store({"import", "--passphrase", "p", "--replace"}, exported.out).exitCode, 0);
        const QByteArray listed = store({"list"}).out;
        // Three accounts before and two after, without C: the list was replaced by the exported
        // one and not merged with it.
        QCOMPARE(listed.count('\n'), 2);
        QVERIFY(!listed.contains("\tC\t"));
    }

    // A signal while a save waits for its turn: the save is written, the
    // boxes are closed (no lock file stays), and the command ends as the app
    // does: 0, or 1 with the reason when the save fails.
    void signalWritesThePendingSave_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT, disk full") << int(SIGINT) << true;
    }
    void signalWritesThePendingSave()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, diskFull);
        freshFolder();
        const QString id = create("Main");
        QVERIFY(!id.isEmpty());

        // Started directly, because runLedgerTool() returns only once the tool has ended, and here
        // a signal must reach it while it runs.
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("LEDGERWICK_DATA_DIR", m_data.path());
        // Turns on the debug line "save requested", which the loop below waits for. It tells the
        // test that the change is made and its save is pending.
        env.insert("QT_LOGGING_RULES", "ledgerwick.store.debug=true");
        // 600000 ms is ten minutes, far beyond the 20 s waits here, so the save cannot come due by
        // itself and what gets written is due to the signal.
        env.insert("LEDGERWICK_SAVE_DELAY_MS_FOR_TESTING", "600000");
        if (diskFull) {
            env.insert("LEDGERWICK_FULL_DISK_FOR_TESTING", "1");
        }
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("LW_BIN_DIR") + "/ledger-tool",
                {"store", "add", id, "--amount", "7", "--title", "Pending"});
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        // Ends with the text, after 20 s, or when the tool has exited early. The output is
        // collected in err because the text may arrive in pieces over several reads.
        while (!err.contains("save requested") && waited.elapsed() < 20000 &&
               p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(500);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains("save requested"), ("no save was requested:\n" + err).constData());
        ::kill(pid_t(p.processId()), signalNumber);
        QVERIFY2(p.waitForFinished(20000), "ledger-tool did not end after the signal");
        err += p.readAllStandardError();
        // A process that a signal kills is reported as CrashExit, so NormalExit shows that the
        // tool handled the signal and ended by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == (diskFull ? 1 : 0), err.constData());

        const QStringList locks = QDir(m_data.filePath("boxes")).entryList({"*.lock"});
        QVERIFY2(locks.isEmpty(), qPrintable(locks.join(", ")));
        // A new process reads the folder, and without the full-disk variable, so the listing shows
        // what really reached the disk.
        const QByteArray listed = store({"list"}).out;
        if (diskFull) {
            QVERIFY2(err.contains("could not save the changes: the disk is full"), err.constData());
            QVERIFY(!listed.contains("Pending"));
        } else {
            QVERIFY2(listed.contains("Pending"), listed.constData());
        }
    }

    // A signal before the command has done its work (while "appBox" opens,
    // or while the store reads the stored list on its worker): the command
    // says so and ends with 128 + the signal's number, the work on the worker
    // ends, the boxes are closed (no lock file stays) and nothing is lost.
    void signalBeforeTheWorkIsDone_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("adding");
        QTest::newRow("add, SIGTERM as appBox opens") << "open" << int(SIGTERM) << true;
        QTest::newRow("add, SIGINT in the load") << "load" << int(SIGINT) << true;
        QTest::newRow("add, SIGHUP in the load") << "load" << int(SIGHUP) << true;
        QTest::newRow("list, SIGTERM in the load") << "load" << int(SIGTERM) << false;
    }
    void signalBeforeTheWorkIsDone()
    {
        QFETCH(QString, point);
        QFETCH(int, signalNumber);
        QFETCH(bool, adding);
        freshFolder();
        const QString id = create("Main");
        QVERIFY(!id.isEmpty());
        // This entry is saved before the interrupted command starts; at the end it must still be
        // listed.
        QVERIFY(store({"add", id, "--amount", "3", "--title", "Kept"}).exitCode == 0);

        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("LEDGERWICK_DATA_DIR", m_data.path());
        // Makes the tool stop at the named point and report it on standard error, so the signal
        // arrives during that step and not by chance before or after it.
        env.insert("LEDGERWICK_HOLD_FOR_TESTING", point);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("LW_BIN_DIR") + "/ledger-tool",
                adding ? QStringList{"store", "add", id, "--amount", "7", "--title", "Interrupted"}
                       : QStringList{"store", "list"});
        const QByteArray held = "ledger-tool: held at " + point.toUtf8();
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        // The signal may go out only after the hold is reported; sent earlier it could arrive
        // before the tool is ready to handle it.
        while (!err.contains(held) && waited.elapsed() < 20000 &&
               p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(500);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains(held), ("the tool never reached the hold:\n" + err).constData());
        ::kill(pid_t(p.processId()), signalNumber);
        QVERIFY2(p.waitForFinished(20000), "ledger-tool did not end after the signal");
        err += p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // For example 128 + 2 = 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP. NormalExit
        // above shows that the tool returned this number itself.
        QVERIFY2(p.exitCode() == 128 + signalNumber, err.constData());
        QVERIFY2(err.contains(QStringLiteral("ledger-tool: interrupted by signal %1 before the "
                                             "command was done")
                                  .arg(signalNumber)
                                  .toUtf8()),
                 err.constData());
        // Holds for the list as well: interrupted in the load, it prints no part of the accounts.
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        // The held step went on to its end before the tool ended.
        QVERIFY2(err.contains("ledger-tool: going on from " + point.toUtf8()), err.constData());

        const QStringList locks = QDir(m_data.filePath("boxes")).entryList({"*.lock"});
        QVERIFY2(locks.isEmpty(), qPrintable(locks.join(", ")));
        // Run without the hold. It must find the folder unlocked, the earlier entry in place and
        // no trace of the interrupted one.
        const Result listed = store({"list"});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY2(listed.out.contains("\tKept") && !listed.out.contains("Interrupted"),
                 listed.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestLedgerToolStore)
#include "tst_ledger_tool_store.moc"
