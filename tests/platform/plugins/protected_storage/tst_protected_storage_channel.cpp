// Protected storage from the app's side: the client over a messenger to the
// host plugin (on a file or a stand-in keyring) behaves like the in-memory
// store, and platform failures reach the app as platform errors.
#include "../wait_task.h"
#include "fake_keyring.h"
#include "plugins/protected_storage.h"
#include "plugins/protected_storage_plugin.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QTemporaryDir>
#include <QTest>

using plugins::ProtectedStorage;
using plugins::SecretStore;
using testing_support::wait;
using vellum::PlatformException;

namespace {

QString codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const PlatformException &e) {
        return e.code();
    }
    return QStringLiteral("<none>");
}

} // namespace

// One set of expectations runs against the in-memory store and against the channel with either
// backend behind it. The remaining tests cover what just the channel can produce: no handler, a
// failing backend and malformed calls.
class TestProtectedStorageChannel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the SecretStore behind the handler, so a test can switch the keyring off after
    // the client has been built.
    std::shared_ptr<FakeKeyring> m_keyring;
    std::unique_ptr<vellum::LocalMessenger> m_messenger;

    // Builds the client for one kind of storage. "memory" bypasses messenger and plugin; the other
    // two install the handler on m_messenger and talk to it.
    std::unique_ptr<ProtectedStorage> client(const QString &kind)
    {
        if (kind == "memory") {
            return ProtectedStorage::inMemory();
        }
        // Steers the backend: with the keyring off the store falls back to its file. It has to be
        // set before the store is first used, because the choice then sticks.
        m_keyring->up = kind == "keyring";
        plugins::installProtectedStorageHandler(
            *m_messenger,
            std::make_shared<SecretStore>(m_dir->path() + "/protected/storage.json", m_keyring));
        return ProtectedStorage::overChannel(*m_messenger);
    }

private slots:
    // Runs before each data row too, so no row inherits stored values, an installed handler or a
    // backend choice from the one before.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_keyring = std::make_shared<FakeKeyring>();
        m_messenger = std::make_unique<vellum::LocalMessenger>();
    }

    void readWriteDelete_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("in memory") << "memory";
        QTest::newRow("channel to file") << "file";
        QTest::newRow("channel to keyring") << "keyring";
    }

    void readWriteDelete()
    {
        QFETCH(QString, kind);
        auto storage = client(kind);
        QCOMPARE(wait(storage->read("data_encryption_key")), std::nullopt);
        QVERIFY(wait(storage->readAll()).isEmpty());

        wait(storage->write("data_encryption_key", "k1"));
        // Text outside ASCII has to survive both the channel and the storage format.
        wait(storage->write("crypto_master_a", "ünïcødé"));
        wait(storage->write("empty", ""));
        QCOMPARE(wait(storage->read("data_encryption_key")), QStringLiteral("k1"));
        QCOMPARE(wait(storage->read("crypto_master_a")), QStringLiteral("ünïcødé"));
        QCOMPARE(wait(storage->read("empty")), QString()); // present but empty, not absent
        QVERIFY(wait(storage->read("empty")).has_value());
        // The entry with the empty value counts as an entry, which makes three.
        QCOMPARE(wait(storage->readAll()).size(), 3);

        wait(storage->remove("crypto_master_a"));
        // Removing an absent key succeeds without an error in all three kinds.
        wait(storage->remove("never-there"));
        QCOMPARE(wait(storage->read("crypto_master_a")), std::nullopt);
        wait(storage->removeAll());
        QVERIFY(wait(storage->readAll()).isEmpty());
        QCOMPARE(wait(storage->read("data_encryption_key")), std::nullopt);
    }

    void withoutThePluginCallsAreUnimplemented()
    {
        // Made directly and not through client(), which would install the handler.
        auto storage = ProtectedStorage::overChannel(*m_messenger);
        try {
            wait(storage->read("data_encryption_key"));
            QFAIL("no error");
        } catch (const PlatformException &e) {
            QVERIFY(e.isUnimplemented());
        }
    }

    void platformFailuresArePlatformErrors()
    {
        auto storage = client("keyring");
        wait(storage->write("data_encryption_key", "k1"));
        // The backend was settled by the write above. From here on calls must fail instead of
        // turning to the file, where the key would look absent.
        m_keyring->up = false;
        QCOMPARE(codeOf([&] { wait(storage->read("data_encryption_key")); }),
                 "keyring_unavailable");
        QCOMPARE(codeOf([&] { wait(storage->write("x", "y")); }), "keyring_unavailable");
    }

    // Each row breaks one thing and leaves the rest valid where it can; the "no value" row, for
    // instance, carries a proper key.
    void malformedCallsAreRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborValue>("args");
        QTest::addColumn<QString>("code");
        QTest::newRow("no key") << "read" << QCborValue(QCborMap{}) << "bad_args";
        QTest::newRow("key not text")
            << "read" << QCborValue(QCborMap{{QStringLiteral("key"), 5}}) << "bad_args";
        QTest::newRow("empty key")
            << "delete" << QCborValue(QCborMap{{QStringLiteral("key"), QString()}}) << "bad_args";
        QTest::newRow("no value") << "write"
                                  << QCborValue(
                                         QCborMap{{QStringLiteral("key"), QStringLiteral("k")}})
                                  << "bad_args";
        QTest::newRow("args not a map") << "write" << QCborValue(QStringLiteral("k")) << "bad_args";
        // The one row whose method is unknown, hence "unimplemented" where the others expect
        // "bad_args".
        QTest::newRow("unknown method") << "readEverything" << QCborValue() << "unimplemented";
    }

    void malformedCallsAreRefused()
    {
        QFETCH(QString, method);
        QFETCH(QCborValue, args);
        QFETCH(QString, code);
        // Called for its side effect of installing the handler; the returned client is dropped.
        client("file");
        QCOMPARE(codeOf([&] {
                     // A raw call, because the typed client builds well-formed arguments itself.
                     wait(m_messenger->call(QLatin1String(plugins::kProtectedStorageChannel),
                                            method, args));
                 }),
                 code);
    }
};

QTEST_GUILESS_MAIN(TestProtectedStorageChannel)
#include "tst_protected_storage_channel.moc"
