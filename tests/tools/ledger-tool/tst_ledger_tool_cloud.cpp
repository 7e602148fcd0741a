// ledger-tool's cloud commands: two data folders as two devices of one user
// against the local fake services.
#include "fake_firebase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using fake_firebase::FakeFirebase;

// Qt Test runs the slots in the order they are declared, and they share one fake server and one
// folder tree. The first test signs A and B in; the secrets test, the failed sync test and the
// sign-out test build on that, so they cannot be moved before it or run alone. The users kim and
// lee have folders of their own.
class TestLedgerToolCloud : public QObject
{
    Q_OBJECT
    FakeFirebase m_server;
    QTemporaryDir m_dir;
    // What the last run wrote to standard error.
    QString m_stderr;

    // Runs one command in the given data folder and returns its trimmed standard output. A timeout
    // or another exit code than expected gives "<failed>" instead, so comparing the result with an
    // empty string for an expected exit of 1 checks the code and the silence on standard output
    // together.
    QString run(const char *folder, const QStringList &args, int expectedExit = 0)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The fake server answers for both services on one local port, so both emulator variables
        // get the same host.
        const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
        env.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), host);
        env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), host);
        // The folder name is what makes a device: the same name in a later call finds the sign-in
        // and the accounts that the earlier one left.
        env.insert(QStringLiteral("LEDGERWICK_DATA_DIR"),
                   m_dir.filePath(QString::fromLatin1(folder)));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("LW_BIN_DIR") + QStringLiteral("/ledger-tool"), args);
        const bool finished = process.waitForFinished(20000);
        // Replaced on each run, so a test has to look at m_stderr before it calls run() again.
        m_stderr = QString::fromUtf8(process.readAllStandardError());
        // The exit code has a meaning only once the process has ended, hence the order of the two
        // conditions. A tool still running here is killed when the QProcess is destroyed.
        if (!finished || process.exitCode() != expectedExit) {
            qWarning().noquote() << args.join(u' ') << m_stderr;
            return QStringLiteral("<failed>");
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // Gives the common start of a cloud command; callers append further options such as the
    // credential after the project.
    QStringList cloud(const char *command)
    {
        return {QStringLiteral("cloud"), QString::fromLatin1(command), QStringLiteral("--project"),
                QString::fromStdString(m_server.projectId())};
    }
    QStringList store(QStringList rest) { return QStringList{QStringLiteral("store")} + rest; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_dir.isValid());
    }

    void accountTravelsBetweenFoldersAndItsDeletionToo()
    {
        // The fake service derives the uid from the credential, so signing in with the same one
        // from A and B makes them two devices of one user. The command prints that uid.
        for (const char *name : {"A", "B"}) {
            QStringList args = cloud("sign-in");
            args << QStringLiteral("--google-id-token") << QStringLiteral("pat@example.com");
            QCOMPARE(run(name, args),
                     QString::fromStdString(FakeFirebase::uidForCredential("pat@example.com")));
        }
        // The id is checked against the failure marker as well, since "<failed>" is not empty and
        // would otherwise be used as an account id below.
        const QString id = run("A", store({QStringLiteral("create"), QStringLiteral("Savings")}));
        QVERIFY(!id.isEmpty() && id != QStringLiteral("<failed>"));
        // The order matters: A uploads its new account first, then B, which has none, can only
        // reach a count of 1 by downloading it.
        QCOMPARE(run("A", cloud("sync")), QStringLiteral("1 accounts"));
        QCOMPARE(run("B", cloud("sync")), QStringLiteral("1 accounts"));
        QVERIFY(run("B", store({QStringLiteral("list")})).startsWith(id + u'\t'));

        // The deletion goes the other way, from B through the cloud to A. A still holds the
        // account when it syncs, so a plain union of both lists would bring it back.
        run("B", store({QStringLiteral("delete"), id}));
        QCOMPARE(run("B", cloud("sync")), QStringLiteral("0 accounts"));
        QCOMPARE(run("A", cloud("sync")), QStringLiteral("0 accounts"));
        QCOMPARE(run("A", store({QStringLiteral("list")})), QString());

        // The cloud document keeps the deleted id next to the empty account list. The empty list
        // alone would not tell a device that still has the account that it was deleted.
        const auto doc =
            m_server.document("users/" + FakeFirebase::uidForCredential("pat@example.com"));
        QVERIFY(doc);
        QVERIFY(doc->at("accounts").empty());
        QVERIFY(doc->at("deletedAccounts").contains(id.toStdString()));
    }

    // The refresh token and the device key stay out of every file that is
    // not owner-only.
    void secretsStayInOwnerOnlyFiles()
    {
        // Relies on the sign-ins of the first test. With no tokens the search below would pass
        // without having compared anything, hence the check.
        const auto tokens =
            m_server.refreshTokensOf(FakeFirebase::uidForCredential("pat@example.com"));
        QVERIFY(!tokens.empty());
        int found = 0;
        QDirIterator it(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            for (const auto &token : tokens) {
                if (bytes.contains(QByteArray::fromStdString(token))) {
                    ++found;
                    // The mask leaves just the two read bits, for group and others, and both must
                    // be off. The owner's own bits are not looked at.
                    QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                             QFileDevice::Permissions());
                    QVERIFY2(path.contains(QStringLiteral("/secrets/")), qPrintable(path));
                }
            }
        }
        QVERIFY(found > 0); // without a keyring here, kept in the owner-only store
    }

    // A sync that fails says why and exits non-zero; a damaged document
    // changes nothing, here or in the cloud.
    void failedSyncIsReported()
    {
        // A gets an account that is also in the cloud, so both sides have something to lose when
        // the syncs below fail.
        const QString id = run("A", store({QStringLiteral("create"), QStringLiteral("Kept")}));
        QCOMPARE(run("A", cloud("sync")), QStringLiteral("1 accounts"));
        const std::string path = "users/" + FakeFirebase::uidForCredential("pat@example.com");

        // The failure stays on until clearFailures(), so a sync that tries the read again meets
        // 503 again.
        m_server.failAlways(fake_firebase::Endpoint::GetDocument, 503);
        QCOMPARE(run("A", cloud("sync"), 1), QString());
        QVERIFY2(m_stderr.contains(QStringLiteral("the cloud sync failed: ")),
                 qPrintable(m_stderr));
        m_server.clearFailures();

        // Two kinds of damage at once: a list element that is no object, and a deletion of the
        // account just made whose time does not parse. If the sync applied the readable parts
        // before it gave up, the account would vanish from A's list, which is checked below.
        nlohmann::json damaged = *m_server.document(path);
        damaged["accounts"].push_back("not an account");
        damaged["deletedAccounts"] = {{id.toStdString(), "not-a-time"}};
        m_server.putDocument(path, damaged);
        QCOMPARE(run("A", cloud("sync"), 1), QString());
        QVERIFY2(m_stderr.contains(QStringLiteral("A cloud account is not an object")),
                 qPrintable(m_stderr));
        QVERIFY(run("A", store({QStringLiteral("list")})).startsWith(id + u'\t'));
        // The document must still hold the damage as it was put there; a sync that uploaded its
        // own list would have replaced it.
        QVERIFY(*m_server.document(path) == damaged);
    }

    // A read answered 200 without a document to read is a failed read: no
    // merge, no upload, exit 1; the cloud keeps every byte.
    void unreadableAnswerChangesNothing_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("empty body") << int(fake_firebase::Damage::EmptyBody);
        QTest::newRow("body cut after the headers") << int(fake_firebase::Damage::CutAfterHeaders);
        QTest::newRow("body that does not decompress")
            << int(fake_firebase::Damage::BadCompression);
    }
    void unreadableAnswerChangesNothing()
    {
        // The enum travels through the data table as an int, which needs no metatype registration,
        // and is cast back below.
        QFETCH(int, damage);
        const char *who = "kim@example.com";
        const std::string path = "users/" + FakeFirebase::uidForCredential(who);
        // This function runs once per data row, but the document exists after the first row's
        // setup, so the folders are signed in and filled one time.
        if (!m_server.document(path)) {
            // Two devices of one user: each has an account the other has not.
            for (const char *name : {"K1", "K2"}) {
                QStringList args = cloud("sign-in");
                args << QStringLiteral("--google-id-token") << QString::fromLatin1(who);
                run(name, args);
                run(name, store({QStringLiteral("create"), QString::fromLatin1(name)}));
            }
            // K2 is left unsynced on purpose. If its sync took the unreadable answer for an empty
            // document, it would upload a list without K1's account and so erase it.
            QCOMPARE(run("K1", cloud("sync")), QStringLiteral("1 accounts"));
        }
        // The text is kept, not the parsed document, so that even a rewrite with equal content
        // would show if its bytes differ.
        const std::string before = *m_server.documentText(path);
        const QString listBefore = run("K2", store({QStringLiteral("list")}));
        // The setup and the earlier rows may have written the document; after the reset the count
        // covers the one sync below.
        m_server.resetCounts();
        m_server.damageNext(fake_firebase::Endpoint::GetDocument, fake_firebase::Damage(damage));
        QCOMPARE(run("K2", cloud("sync"), 1), QString());
        QVERIFY2(m_stderr.contains(QStringLiteral("the cloud sync failed: ")),
                 qPrintable(m_stderr));
        QCOMPARE(m_server.requestCount(fake_firebase::Endpoint::WriteDocument), 0);
        QCOMPARE(*m_server.documentText(path), before);
        QCOMPARE(run("K2", store({QStringLiteral("list")})), listBefore);
    }

    // The service refuses the saved sign-in during the run: nothing synced,
    // exit 1 with the reason.
    void refusedSignInFails()
    {
        const char *who = "lee@example.com";
        QStringList args = cloud("sign-in");
        args << QStringLiteral("--google-id-token") << QString::fromLatin1(who);
        run("L", args);
        run("L", store({QStringLiteral("create"), QStringLiteral("Mine")}));
        QCOMPARE(run("L", cloud("sync")), QStringLiteral("1 accounts"));
        // Both steps are needed: the expired id token forces the sync to ask for a new one, and
        // the revoked refresh token makes the service refuse that. With the id token still valid,
        // the revocation might go unnoticed.
        m_server.expireIdTokens();
        m_server.revokeRefreshTokens(FakeFirebase::uidForCredential(who));
        QCOMPARE(run("L", cloud("sync"), 1), QString());
        QVERIFY2(m_stderr.contains(QStringLiteral("the cloud sync failed: ")),
                 qPrintable(m_stderr));
        QVERIFY2(m_stderr.contains(QStringLiteral("user-token-expired")), qPrintable(m_stderr));
    }

    void signOutForgetsTheUser()
    {
        run("B", cloud("sign-out"));
        // Either outcome is accepted: the file is gone, or it is there without a refresh token.
        QFile kept(m_dir.filePath(QStringLiteral("B/secrets/firebase_auth.json")));
        if (kept.open(QIODevice::ReadOnly)) {
            QVERIFY(!kept.readAll().contains("refreshToken"));
        }
        run("B", cloud("sync"), 1);
    }
};

QTEST_GUILESS_MAIN(TestLedgerToolCloud)
#include "tst_ledger_tool_cloud.moc"
