// The writer every stored file goes through: what it leaves on the disk
// when it succeeds, and what a failing disk can and cannot do to the file.
#include "platform/fault_file_layer.h"
#include "platform/preference_store.h"
#include "platform/stored_file_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

using platform::FaultFileLayer;
using platform::StoredFileError;
using platform::StoredFileWriter;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Read and write for the owner, nothing for anyone else.
bool ownerOnly(const QString &path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    return permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           !(permissions & others);
}

} // namespace

class TestStoredFileWriter : public QObject
{
    Q_OBJECT

private slots:
    // Small pieces gathered and large ones passed on arrive in order; the
    // new file is the owner's alone, whatever the old one was.
    void replacesAFileWholeAndOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.json");
        writeFile(path, "old");
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));

        QByteArray expected;
        {
            StoredFileWriter writer(path);
            for (int i = 0; i < 3000; ++i) {
                const QByteArray piece =
                    i % 1000 == 999 ? QByteArray(100 * 1024, 'L') : QByteArray::number(i) + ',';
                writer.write(std::string_view(piece.constData(), std::size_t(piece.size())));
                expected += piece;
            }
            QCOMPARE(readFile(path), QByteArray("old")); // nothing replaced before the commit
            writer.commit();
        }
        QCOMPARE(readFile(path), expected);
        QVERIFY(ownerOnly(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.json"});
    }

    // Once renamed the file is whole either way: a folder that cannot be
    // synced does not turn the write into a failure.
    void aFolderThatCannotBeSyncedStillReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.json");
        FaultFileLayer layer;
        layer.failNth(FaultFileLayer::Op::SyncFolder, 1);
        StoredFileWriter writer(path, StoredFileWriter::ownerOnly, layer);
        writer.write("new");
        writer.commit();
        QCOMPARE(layer.calls(FaultFileLayer::Op::SyncFolder), 1);
        QCOMPARE(readFile(path), QByteArray("new"));
    }

    // After a failed write nothing more goes out, and the commit says so.
    void aFailedWriteFailsTheCommit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.json");
        writeFile(path, "old");
        FaultFileLayer layer;
        layer.failNth(FaultFileLayer::Op::Write, 2, 1, 3);
        StoredFileWriter writer(path, StoredFileWriter::ownerOnly, layer);
        writer.write("first ");
        try {
            writer.write("second");
            QFAIL("the write should fail");
        } catch (const StoredFileError &e) {
            QVERIFY(e.diskFull());
            QCOMPARE(e.message(),
                     "Cannot write " + QDir::toNativeSeparators(path) + ": the disk is full");
        }
        QVERIFY_THROWS_EXCEPTION(StoredFileError, writer.commit());
        QCOMPARE(layer.calls(FaultFileLayer::Op::Rename), 0);
        QCOMPARE(readFile(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.json"});
    }

    // Only the writer's own temporary names go: never the file, a file
    // set aside, a box's compaction file, or another file's leftovers.
    void leftoversOfStoppedWritersAreRemoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.json");
        const QStringList kept{"data.json",
                               "data.json.damaged-20260101000000000",
                               "data.json.burrowc",
                               "data.json.tmp-",
                               "data.json.tmp-abc",
                               "data.json.tmp-ABCD1234",
                               "data.json.tmp-abcd12345",
                               "data.json.tmp-abcd1234.damaged-20260101000000000",
                               "other.json.tmp-abcd1234",
                               "xdata.json.tmp-abcd1234"};
        for (const QString &name : kept) {
            writeFile(dir.filePath(name), "kept");
        }
        writeFile(dir.filePath("data.json.tmp-abcd1234"), "half a file");
        writeFile(dir.filePath("data.json.tmp-0z9y8x7w"), "");

        FaultFileLayer layer;
        QCOMPARE(StoredFileWriter::removeLeftovers(path, layer), 2);
        QStringList expected = kept;
        expected.sort();
        QStringList found = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        found.sort();
        QCOMPARE(found, expected);
        QCOMPARE(StoredFileWriter::removeLeftovers(path, layer), 0);
    }

    // The preference store clears what killed writers left when it opens
    // its file, unless a writer is at work (it holds the lock file); then
    // its first write does, under that lock.
    void thePreferenceStoreRemovesLeftoversUnderItsLock()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("preferences.json");
        platform::PreferenceStore::openFile(path)->setBool("flag", true);
        const QString leftover = path + ".tmp-k1lled00";
        writeFile(leftover, "half a file");

        platform::PreferenceStore::openFile(path);
        QVERIFY(!QFileInfo::exists(leftover));

        writeFile(leftover, "half a file");
        std::shared_ptr<platform::PreferenceStore> store;
        {
            QLockFile writerAtWork(path + ".lock");
            QVERIFY(writerAtWork.tryLock(0));
            store = platform::PreferenceStore::openFile(path);
            QVERIFY(QFileInfo::exists(leftover));
        }
        store->setBool("flag", false);
        QVERIFY(!QFileInfo::exists(leftover));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"preferences.json"});
    }

    // A lock file that cannot be made is not a lock held by another process:
    // the message says what failed, at once.
    void aLockFileThatCannotBeMadeSaysWhy_data()
    {
        QTest::addColumn<bool>("folderInItsPlace");
        QTest::addColumn<QString>("reason");
        QTest::newRow("name too long") << false << ": file name too long";
        QTest::newRow("a folder in its place") << true << ": a folder is in its place";
    }
    void aLockFileThatCannotBeMadeSaysWhy()
    {
        QFETCH(bool, folderInItsPlace);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The file's name fits, the lock file's does not; or a folder has
        // the lock file's name.
        const QString path = folderInItsPlace
                                 ? dir.filePath("preferences.json")
                                 : dir.filePath(QString(250, QLatin1Char('p')) + ".json");
        if (folderInItsPlace) {
            QVERIFY(QDir().mkpath(path + ".lock"));
        }
        auto store = platform::PreferenceStore::openFile(path);
        QElapsedTimer clock;
        clock.start();
        try {
            store->setBool("flag", true);
            QFAIL("the write should fail");
        } catch (const platform::PreferenceWriteError &e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith("Cannot create the lock file of the preference file "),
                     qPrintable(message));
            QVERIFY2(message.endsWith(reason), qPrintable(message));
        }
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestStoredFileWriter)
#include "tst_stored_file_writer.moc"
