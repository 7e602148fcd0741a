// The secret store on its file and on a stand-in keyring: values, absent keys,
// owner-only files, damaged files, the sticky backend choice, and no value in
// any message.
#include "../wait_task.h"
#include "fake_keyring.h"
#include "plugins/secret_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using plugins::Keyring;
using plugins::SecretStore;
using plugins::SecretStoreError;
using testing_support::wait;

namespace {

// Searched for as plain text in files and messages, so it has to be long and unusual enough not to
// turn up by chance.
const QString kSecret = QStringLiteral("c2FaccJ6WLUncgguDQ6jYBcoTys5MPO=");

QString codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const SecretStoreError &e) {
        return e.code();
    }
    return QStringLiteral("<none>");
}

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

} // namespace

// A second makeStore() in the same test plays a restart of the app: the new store shares the file
// path and the keyring with the first but nothing in memory. Several tests change the keyring
// between the two, to show that the backend choice comes from what is on disk.
class TestSecretStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Its "protected" folder does not exist after init(); the store or the test has to create it.
    QString m_file;
    std::shared_ptr<FakeKeyring> m_keyring;

    std::unique_ptr<SecretStore> makeStore()
    {
        return std::make_unique<SecretStore>(m_file, m_keyring);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_file = m_dir->path() + "/protected/storage.json";
        m_keyring = std::make_shared<FakeKeyring>();
    }

    void theFileKeepsValuesOwnerOnly()
    {
        // With the keyring off and nothing stored yet, the store settles on its file.
        m_keyring->up = false;
        auto store = makeStore();
        QCOMPARE(store->backend(), SecretStore::Backend::File);
        QCOMPARE(wait(store->read("data_encryption_key")), std::nullopt);
        wait(store->write("data_encryption_key", kSecret));
        wait(store->write("other", "two"));
        wait(store->write("other", "three"));
        QCOMPARE(wait(store->read("data_encryption_key")), kSecret);
        QCOMPARE(wait(store->readAll()),
                 (QMap<QString, QString>{{"data_encryption_key", kSecret}, {"other", "three"}}));

        // Owner-only: no group or other bits (the low six bits of the mode).
        QCOMPARE((QFileInfo(m_file).permissions() & 0x0077).toInt(), 0);
        // In QFileDevice's flags 0x0070 covers the group and 0x0007 everyone else. The folder is
        // held to the same rule as the file.
        QCOMPARE((QFileInfo(QFileInfo(m_file).path()).permissions() & 0x0077).toInt(), 0);

        // A new store on the same file reads the same values.
        auto again = makeStore();
        QCOMPARE(wait(again->read("other")), QStringLiteral("three"));
        wait(again->remove("other"));
        wait(again->remove("never-there"));
        // The first store sees what the second removed, so it must go back to the file and not
        // answer from an older copy.
        QCOMPARE(wait(store->readAll()).keys(), QStringList{"data_encryption_key"});
        wait(again->removeAll());
        QVERIFY(wait(store->readAll()).isEmpty());
        // Not one read, write or removal was tried on the keyring; asking whether it is reachable
        // does not count.
        QCOMPARE(m_keyring->calls, 0);
    }

    void aWideExistingFolderIsMadeOwnerOnly()
    {
        m_keyring->up = false;
        const QString folder = QFileInfo(m_file).path();
        QVERIFY(QDir().mkpath(folder));
        // Mode 0755, as a folder made with a common umask would have. The store has to narrow a
        // folder it finds, not just one it creates.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
        wait(makeStore()->write("k", "v"));
        QVERIFY(
            !(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    }

    void aDamagedFileIsAnErrorAndStaysAsItIs()
    {
        m_keyring->up = false;
        QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
        // Cut off inside a string, as after an interrupted write, so it cannot be parsed.
        const QByteArray damaged = "{\"data_encryption_key\": \"abc";
        {
            QFile f(m_file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(damaged);
        }
        auto store = makeStore();
        QCOMPARE(codeOf([&] { wait(store->read("data_encryption_key")); }), "file_error");
        QCOMPARE(codeOf([&] { wait(store->write("data_encryption_key", kSecret)); }), "file_error");
        // Even clearing everything is refused, because it would destroy content that someone might
        // still recover by hand.
        QCOMPARE(codeOf([&] { wait(store->removeAll()); }), "file_error");
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), damaged);
    }

    void theKeyringKeepsValuesAndAnIndexOfNames()
    {
        auto store = makeStore();
        QCOMPARE(store->backend(), SecretStore::Backend::Keyring);
        wait(store->write("data_encryption_key", kSecret));
        wait(store->write("crypto_master_1", "m1"));
        QCOMPARE(m_keyring->values.value("data_encryption_key"), kSecret);
        // With the keyring in use no value file may appear beside it.
        QVERIFY(!QFileInfo::exists(m_file));

        // The index holds names only.
        QFile index(m_file + ".keyring-index");
        // The keyring is asked for one name at a time and offers no listing, so readAll() and
        // removeAll() depend on this index to know the names.
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QByteArray indexBytes = index.readAll();
        QVERIFY(!indexBytes.contains(kSecret.toUtf8()));
        QVERIFY(indexBytes.contains("crypto_master_1"));

        QCOMPARE(wait(store->readAll()), (QMap<QString, QString>{{"data_encryption_key", kSecret},
                                                                 {"crypto_master_1", "m1"}}));
        wait(store->remove("crypto_master_1"));
        QCOMPARE(wait(store->readAll()).keys(), QStringList{"data_encryption_key"});
        m_keyring->values.insert("foreign",
                                 "not ours"); // another program's entry under the service
        wait(store->removeAll());
        // removeAll() goes by the index, so an entry that the store did not write stays in the
        // keyring.
        QCOMPARE(m_keyring->values.keys(), QStringList{"foreign"});
        QVERIFY(wait(store->readAll()).isEmpty());
    }

    void aKeyringOnceUsedIsNeverSwappedForTheFile()
    {
        // The temporary store is gone after this statement. What it left on disk has to tell the
        // next one that the keyring is in use.
        wait(makeStore()->write("data_encryption_key", kSecret));
        m_keyring->up = false;
        auto store = makeStore();
        // Even asking for the backend throws, since answering "File" would hide the stored key.
        QCOMPARE(codeOf([&] { store->backend(); }), "keyring_unavailable");
        QCOMPARE(codeOf([&] { wait(store->read("data_encryption_key")); }), "keyring_unavailable");
        // Falling back here would leave two different values for one key, one in each place.
        QCOMPARE(codeOf([&] { wait(store->write("data_encryption_key", "new key")); }),
                 "keyring_unavailable");
        QCOMPARE(codeOf([&] { wait(store->readAll()); }), "keyring_unavailable");
        QVERIFY(!QFileInfo::exists(m_file));

        m_keyring->up = true;
        // The same store object works again once the keyring is back, so the earlier failures were
        // not remembered as a choice.
        QCOMPARE(wait(store->read("data_encryption_key")), kSecret);
    }

    void aKeyringThatRefusedTheFirstWriteDecidesNothing()
    {
        m_keyring->refuseWrites = true;
        auto store = makeStore();
        // The keyring is reachable and gets chosen, but the write fails, so nothing has been
        // stored in it yet.
        QCOMPARE(codeOf([&] { wait(store->write("data_encryption_key", kSecret)); }),
                 "keyring_error");
        m_keyring->up = false;
        // The choice becomes binding with a successful write. After the refused one, the same
        // store may still turn to the file.
        QCOMPARE(store->backend(), SecretStore::Backend::File);
        wait(store->write("data_encryption_key", kSecret));
        QCOMPARE(wait(store->read("data_encryption_key")), kSecret);
    }

    void aFileOnceUsedStaysWhenAKeyringAppears()
    {
        m_keyring->up = false;
        // The file written here binds later stores, although the next one finds a working keyring.
        wait(makeStore()->write("data_encryption_key", kSecret));
        m_keyring->up = true;
        auto store = makeStore();
        QCOMPARE(store->backend(), SecretStore::Backend::File);
        QCOMPARE(wait(store->read("data_encryption_key")), kSecret);
        wait(store->write("b", "c"));
        // Counted after a read and a further write, so neither of them looked into the keyring.
        QCOMPARE(m_keyring->calls, 0);
    }

    void noValueAppearsInAnyMessage()
    {
        g_messages.clear();
        // The handler keeps the messages instead of printing them, so what the store logs can be
        // searched below.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        QStringList errors;
        // Runs a call and keeps the text of its exception; a call that succeeds adds nothing.
        auto collect = [&](const std::function<void()> &f) {
            try {
                f();
            } catch (const std::exception &e) {
                errors.append(QString::fromUtf8(e.what()));
            }
        };
        {
            auto store = makeStore();
            collect([&] { wait(store->write("data_encryption_key", kSecret)); });
            m_keyring->up = false;
            collect([&] { wait(store->write("data_encryption_key", kSecret)); });
            collect([&] { wait(store->read("data_encryption_key")); });
        }
        {
            // Called by hand for a new folder and keyring, because the first half has bound the
            // old ones to the keyring.
            init();
            m_keyring->up = false;
            QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
            QFile f(m_file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The damaged file itself contains the secret, so a parse error that quoted its input
            // would give it away.
            f.write(("{\"k\": \"" + kSecret).toUtf8());
            f.close();
            auto store = makeStore();
            collect([&] { wait(store->read("k")); });
            collect([&] { wait(store->write("k", kSecret)); });
        }
        qInstallMessageHandler(previous);
        // Two calls with the keyring off and two on the damaged file must have failed. Without
        // this, an empty list would let the loop below pass while proving nothing.
        QVERIFY(errors.size() >= 4);
        for (const QString &text : g_messages + errors) {
            QVERIFY2(!text.contains(kSecret), qPrintable(text));
        }
    }

    void theSystemKeyringIsNotReachedWithoutASessionBus()
    {
        // Tests run with no session bus: the app's store falls back to its file.
        QVERIFY(!Keyring::system("Ledgerwick Test")->reachable());
        // Uses the real environment and not m_dir, so the outcome depends on the session the tests
        // are started in.
        QCOMPARE(SecretStore::forApp()->backend(), SecretStore::Backend::File);
        QVERIFY(SecretStore::defaultFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
