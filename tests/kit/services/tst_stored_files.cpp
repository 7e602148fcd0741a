// Every file the app stores (the preference file, the pending
// notifications, an export file, the key file) under a disk that fails at
// each step of its replacement: the old file stays byte for byte and the
// caller hears of the failure.
#include "platform/fault_file_layer.h"
#include "platform/local_notifications.h"
#include "platform/preference_store.h"
#include "plugins/secret_store.h"
#include "kit/services/export_file_writer.h"
#include "ledger/util/wait_for_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <functional>

using platform::FaultFileLayer;
using Op = platform::FaultFileLayer::Op;

// Lets QTest hold an Op in a QVariant, which the typed "op" column and its QFETCH both need.
Q_DECLARE_METATYPE(platform::FaultFileLayer::Op)

namespace {

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened yields a marker text instead of an empty array, so a vanished
    // file does not pass for an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Saves one version of a stored file in folder, through the app's own
// code; throws what that code throws.
using Save = std::function<void(const QString &folder, int version)>;

struct StoredFile
{
    // Relative to the folder given to save. It has to name the same file that the save lambda
    // builds its path to, since the test reads this path back.
    QString relativePath;
    Save save;
};

// Pairs a row's kind with its file and its save code. A kind that matches none of the three names
// gets the key file, which is how the "key" rows arrive there.
StoredFile storedFile(const QString &kind)
{
    if (kind == QLatin1String("preferences")) {
        return {"preferences.json", [](const QString &folder, int version) {
                    // The store is opened inside the lambda, so nothing held in memory carries
                    // over from version 1 to version 2.
                    auto store = platform::PreferenceStore::openFile(folder + "/preferences.json");
                    const std::string list = "sealed list " + std::to_string(version);
                    store->setStringsUtf8({{"accounts", list}, {"deleted_accounts", "{}"}});
                }};
    }
    if (kind == QLatin1String("notifications")) {
        return {"notifications.json", [](const QString &folder, int version) {
                    platform::NotificationScheduler scheduler(folder + "/notifications.json");
                    platform::PendingNotification n;
                    // The version goes into the id, so the two saves differ in content while title
                    // and time stay the same.
                    n.id = version;
                    n.title = QStringLiteral("Rent");
                    n.scheduledAt =
                        QDateTime(QDate(2026, 5, 1), QTime(9, 0), QTimeZone("Europe/Berlin"));
                    scheduler.zonedSchedule(n);
                }};
    }
    if (kind == QLatin1String("export")) {
        return {"report_export.json", [](const QString &folder, int version) {
                    app::writeExportFile(folder, "report_export.json",
                                         QString("{\"sealed\":%1}").arg(version));
                }};
    }
    return {"protected/storage.json", [](const QString &folder, int version) {
                plugins::SecretStore store(folder + "/protected/storage.json", nullptr);
                // The write is a task. It has to be finished, or have thrown, before save returns,
                // because the test reads the file straight afterwards.
                ledger::waitForTask(
                    store.write("data_encryption_key", QString("key %1").arg(version)));
            }};
}

} // namespace

class TestStoredFiles : public QObject
{
    Q_OBJECT

private slots:
    void aFailingDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Op>("op");
        const std::pair<const char *, Op> ops[] = {{"create", Op::Create}, {"write", Op::Write},
                                                   {"flush", Op::Flush},   {"sync", Op::Sync},
                                                   {"close", Op::Close},   {"rename", Op::Rename}};
        for (const char *kind : {"preferences", "notifications", "export", "key"}) {
            for (const auto &[name, op] : ops) {
                QTest::addRow("%s, %s", kind, name) << QString(kind) << op;
            }
        }
    }

    // The failure comes at the first such call of a save, then at the
    // second, and so on until a save makes fewer calls and succeeds.
    void aFailingDiskKeepsTheOldFile()
    {
        QFETCH(QString, kind);
        QFETCH(Op, op);
        QTemporaryDir dir;
        const StoredFile file = storedFile(kind);
        const QString path = dir.filePath(file.relativePath);
        // Version 1 is saved before the override below exists, so no injected fault can touch it.
        file.save(dir.path(), 1);
        const QByteArray old = readFile(path);
        // Hidden files are listed too, so a temporary file left behind by a failed save shows up
        // as an extra name.
        const QStringList names =
            QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);

        FaultFileLayer layer;
        const platform::FileLayerOverrideForTesting faulty(layer);
        int nth = 1;
        for (;; ++nth) {
            // Each round starts without the previous round's fault. If a save makes two such
            // calls, rounds 1 and 2 throw, round 3 succeeds and the loop ends with nth at 3.
            layer.clearFaults();
            layer.failNth(op, nth);
            try {
                file.save(dir.path(), 2);
            } catch (const std::exception &e) {
                const QString message = QString::fromUtf8(e.what());
                // Only the injected fault may be the cause; an exception with another message
                // fails the test.
                QVERIFY2(message.contains("the disk is full"), qPrintable(message));
                QCOMPARE(readFile(path), old);
                QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), names);
                continue;
            }
            break;
        }
        // Still being at 1 means that the step was never reached or that its failure was
        // swallowed.
        QVERIFY2(nth > 1, "the first such call failed, yet the save succeeded");
        // Version 2 must differ on disk from version 1, otherwise the comparisons with the old
        // bytes would prove nothing.
        QVERIFY(readFile(path) != old);
    }
};

QTEST_GUILESS_MAIN(TestStoredFiles)
#include "tst_stored_files.moc"
