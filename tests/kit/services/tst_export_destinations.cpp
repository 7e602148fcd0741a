// Carrying an export to its destination: the stored choices, the sheet's
// answers, the folders written to, the fallbacks to sharing and the messages.
#include "fixture/export_doubles.h"
#include "kit/screen/app_services.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/services/export_file_writer.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_boxes_testing.h"
#include "ledger/util/wait_for_task.h"
#include "platform/fault_file_layer.h"
#include "scripted_dialog_host.h"
#include "work_waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <mutex>

namespace ExportDestination = app::ExportDestination;
using ledger::BoxRead;
using ledger::LedgerBoxes;
using ShareResult = plugins::ShareResult;

// Lets the tables carry whole BoxRead values, with their kind, in a column.
Q_DECLARE_METATYPE(ledger::BoxRead)

namespace {

// Dismisses until nothing is showing, so that messages waiting behind the first get their turn,
// then returns the full history. Comparing that list catches an extra or misplaced message as well
// as a missing one.
QStringList drain(app::MessageArea &messages)
{
    while (messages.showing()) {
        messages.dismiss();
    }
    return messages.history();
}

// A file that cannot be opened gives an empty array, so a missing export shows up as a failed
// comparison with the expected bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Nobody but the owner may read, write or enter it.
bool ownerOnly(const QString &path)
{
    // The owner's bits are left out of the mask, so it suits files and folders alike: modes 0600
    // and 0700 pass, while 0640 fails on the group's read bit.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (QFileInfo(path).permissions() & others) == 0;
}

// A file layer that notes the threads the writes run on, fails the calls
// its faults are told to, and can hold a write once its bytes are in the
// temporary file until the test lets it go on.
class WatchedFileLayer final : public platform::FileLayer
{
    // Passes the calls on to the wrapped file and adds the noting and holding to write(). It keeps
    // a reference to the layer, which must therefore outlive every file it has created.
    class File final : public platform::WritableFile
    {
    public:
        File(WatchedFileLayer &layer, std::unique_ptr<platform::WritableFile> file)
            : m_layer(layer)
            , m_file(std::move(file))
        {
        }
        void write(std::string_view bytes) override
        {
            m_layer.note();
            m_file->write(bytes);
            if (m_layer.holdAfterWriting) {
                // The order matters: the bytes are handed to the file first, then the test is
                // told, and then this thread waits. A test that has acquired reached thus knows
                // that the write has happened and that the rename has not.
                m_layer.reached.release();
                // Gives up rather than hanging a test that never lets it go on.
                (void)m_layer.goOn.tryAcquire(1, 10000);
            }
        }
        void flush() override { m_file->flush(); }
        void sync() override { m_file->sync(); }
        void close() override { m_file->close(); }

    private:
        WatchedFileLayer &m_layer;
        std::unique_ptr<platform::WritableFile> m_file;
    };

public:
    // Does the real file work behind this layer and fails the calls it was told to fail through
    // failNth().
    platform::FaultFileLayer faults;
    // A plain bool that the writing thread reads without a lock, so set it before the delivery
    // starts.
    bool holdAfterWriting = false;
    // Released when a held write has written its bytes.
    QSemaphore reached;
    // One permit lets one held write go on; several held writes would need a release each.
    QSemaphore goOn;

    // Returns a copy made under the lock, so the caller can search it while a worker adds to the
    // original.
    [[nodiscard]] QList<QThread *> threads()
    {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }

    std::unique_ptr<platform::WritableFile> createNew(const QString &path,
                                                      QFileDevice::Permissions permissions) override
    {
        note();
        // The thread is noted before the call is passed on, so a creation that fails by a fault is
        // recorded too. The result is wrapped to bring its later writes back through this layer.
        return std::make_unique<File>(*this, faults.createNew(path, permissions));
    }
    void rename(const QString &from, const QString &to) override
    {
        note();
        faults.rename(from, to);
    }
    // Removal and folder sync are passed on without a note, so threads() says nothing about where
    // they ran.
    void remove(const QString &path) noexcept override { faults.remove(path); }
    void syncFolder(const QString &folder) override { faults.syncFolder(folder); }

private:
    void note()
    {
        const std::lock_guard lock(m_mutex);
        m_threads.append(QThread::currentThread());
    }

    // Guards m_threads, which the workers append to and the test thread reads.
    std::mutex m_mutex;
    QList<QThread *> m_threads;
};

// Sets the share, the folders and the messages and leaves the picker and the permission at their
// defaults, so it serves the destinations that need neither. The message area is held by pointer
// and has to outlive the delivery.
app::ExportDelivery deliveryInto(const QDir &root, app::MessageArea &messages,
                                 std::shared_ptr<screens::RecordingShare> share)
{
    app::ExportDelivery delivery;
    delivery.share = std::move(share);
    delivery.folders.downloads = root.filePath(QStringLiteral("downloads"));
    delivery.folders.temporary = root.filePath(QStringLiteral("tmp"));
    delivery.messages = &messages;
    return delivery;
}

// The members go by position: the file name, its text, the text sent along with a share, and the
// message after a successful share. The cancel test later fills in wait on its own copy.
app::ExportFile reportFile()
{
    return app::ExportFile{QStringLiteral("report_export.json"),
                           QStringLiteral("{\"sealed\":true}"),
                           QStringLiteral("Encrypted export: Report"),
                           QStringLiteral("Export shared successfully"),
                           {},
                           {}};
}

// Takes the work into its own coroutine and swallows what it throws, so a caller can start it
// without awaiting the result. A QCoro::Task starts running when it is called, and dropping the
// returned task does not stop it.
QCoro::Task<void> runUnwatched(QCoro::Task<void> work)
{
    try {
        co_await std::move(work);
    } catch (...) {
    }
}

} // namespace

// Most tests send one file through app::deliverExport() into a temporary folder, with doubles for
// the picker and the share. The write goes to the chosen folder; if it fails there, a message is
// shown and a copy under the temporary folder is shared instead. What counts is therefore checked
// together: the bytes on disk, the message history, the recorded shares and an exception, if one
// comes out.
class TestExportDestinations : public QObject
{
    Q_OBJECT

private slots:
    void readsStoredChoicesLeniently_data();
    void readsStoredChoicesLeniently();
    void sheetAnswers();
    void deliversToEachDestination_data();
    void deliversToEachDestination();
    void endsQuietlyWhenThePageIsGone();
    void writerKeepsNamesInsideTheFolder();
    void writerReplacesAFile();
    void downloadsOnAFreshHome();
    void writesOffTheCallingThread_data();
    void writesOffTheCallingThread();
    void aFailedWriteNeverReportsSuccess_data();
    void aFailedWriteNeverReportsSuccess();
    void cancelBeforeTheFileTakesItsPlaceLeavesNoFile();
};

void TestExportDestinations::readsStoredChoicesLeniently_data()
{
    QTest::addColumn<BoxRead>("location");
    QTest::addColumn<BoxRead>("preference");
    QTest::addColumn<bool>("boxOpen");
    QTest::addColumn<QString>("expectedLocation");
    QTest::addColumn<QString>("expectedPreference");

    // A bool and a value of another kind, for entries that exist under the keys but are not text.
    BoxRead flag;
    flag.kind = BoxRead::Kind::Bool;
    flag.flag = true;
    BoxRead number;
    number.kind = BoxRead::Kind::Other;
    QTest::newRow("nothing stored")
        << BoxRead{} << BoxRead{} << true << QString() << QString("ask");
    QTest::newRow("both texts") << BoxRead::ofText("/data/exports") << BoxRead::ofText("share")
                                << true << QString("/data/exports") << QString("share");
    // Values of the wrong kind read as if nothing were stored: no location, and the preference
    // "ask".
    QTest::newRow("not texts") << flag << number << true << QString() << QString("ask");
    // Two spaces count as no location, so a blank entry does not turn into a folder name. The
    // preference beside it is still honoured.
    QTest::newRow("blank location") << BoxRead::ofText("  ") << BoxRead::ofText("downloads") << true
                                    << QString() << QString("downloads");
    // Reading does not check the preference against the known destinations. deliverExport() does
    // nothing for such a name, as the "unknown destination" row further down shows.
    QTest::newRow("unknown preference kept")
        << BoxRead{} << BoxRead::ofText("cloud") << true << QString() << QString("cloud");
    // Both values are stored, but the box is left unopened, so the defaults have to come back.
    QTest::newRow("box closed") << BoxRead::ofText("/x") << BoxRead::ofText("share") << false
                                << QString() << QString("ask");
}

void TestExportDestinations::readsStoredChoicesLeniently()
{
    QFETCH(BoxRead, location);
    QFETCH(BoxRead, preference);
    QFETCH(bool, boxOpen);
    QFETCH(QString, expectedLocation);
    QFETCH(QString, expectedPreference);

    ledger::MemoryLedgerBoxes boxes;
    // An absent value is not written at all, so those rows meet a key that does not exist rather
    // than an entry that holds nothing.
    if (location.kind != BoxRead::Kind::Absent) {
        ledger::setValueForTesting(boxes, LedgerBoxes::appBox, app::ExportSettings::locationKey,
                                   location);
    }
    if (preference.kind != BoxRead::Kind::Absent) {
        ledger::setValueForTesting(boxes, LedgerBoxes::appBox, app::ExportSettings::preferenceKey,
                                   preference);
    }
    if (boxOpen) {
        boxes.openBox(LedgerBoxes::appBox);
    }
    const app::ExportSettings settings = app::ExportSettings::read(&boxes);
    // value_or() makes a missing location look like an empty text, which is why the table writes
    // "no location" as an empty string.
    QCOMPARE(settings.location.value_or(QString()), expectedLocation);
    QCOMPARE(settings.preference, expectedPreference);
    // Without any boxes the reader must not fail and falls back to asking.
    QCOMPARE(app::ExportSettings::read(nullptr).preference, QStringLiteral("ask"));
}

void TestExportDestinations::sheetAnswers()
{
    testsupport::ScriptedDialogHost host;
    // The host gives these answers in order, one for each of the four sheets opened below.
    host.answer(QStringLiteral("save_dir"));
    host.answer(QStringLiteral("saved_location")); // offered only with a location
    // An invalid QVariant stands for a sheet closed without a choice, and the result is nullopt.
    host.answer(QVariant());
    host.answer(QStringLiteral("saved_location"));

    app::ExportSheetLabels labels;
    labels.saveDir = QStringLiteral("Save to directory (Drive/SAF)");
    QCOMPARE(ledger::waitForTask(app::chooseExportDestination(host, labels, std::nullopt)),
             std::optional<QString>(QStringLiteral("save_dir")));
    // The host answers "saved_location" although no location was passed in. That choice was not on
    // offer, so it is dropped and counts as no choice.
    QCOMPARE(ledger::waitForTask(app::chooseExportDestination(host, labels, std::nullopt)),
             std::nullopt);
    QCOMPARE(ledger::waitForTask(app::chooseExportDestination(host, labels, QString("/x"))),
             std::nullopt);
    QCOMPARE(ledger::waitForTask(app::chooseExportDestination(host, labels, QString("/x/y"))),
             std::optional<QString>(QStringLiteral("saved_location")));

    // The sheet was opened for all four calls, including the two that ended without a destination.
    QCOMPARE(host.components(), QStringList(4, QStringLiteral("ExportDestinationSheet")));
    const QVariantMap first = host.calls().at(0).properties;
    QCOMPARE(first.value("hasLocation").toBool(), false);
    QCOMPARE(first.value("saveDirLabel").toString(),
             QStringLiteral("Save to directory (Drive/SAF)"));
    // The test sets only saveDir, so this text is the default of the labels.
    QCOMPARE(first.value("shareLabel").toString(), QStringLiteral("Share..."));
    const QVariantMap last = host.calls().at(3).properties;
    QCOMPARE(last.value("hasLocation").toBool(), true);
    QCOMPARE(last.value("location").toString(), QDir::toNativeSeparators("/x/y"));
}

// Each row: where the export goes and how the platform answers; what is
// written where, the messages, the shares and the error that reaches the flow.
void TestExportDestinations::deliversToEachDestination_data()
{
    QTest::addColumn<QString>("destination");
    // "none", "good" (an existing folder) or "missing" (no such folder).
    QTest::addColumn<QString>("location");
    // What the picker answers: "cancel", "folder" or "fail".
    QTest::addColumn<QString>("picked");
    // "none": the platform cannot share (Linux); "success"; "dismissed".
    QTest::addColumn<QString>("share");
    QTest::addColumn<bool>("permission");
    // When false, the Downloads path points to home/Downloads, which the test does not create
    // beforehand.
    QTest::addColumn<bool>("hasDownloads");
    // Make the written file's place a folder, so the write fails.
    QTest::addColumn<bool>("blockWrite");
    // Where the file lands, relative to the test folder ("" when nowhere).
    QTest::addColumn<QString>("written");
    // An @ marks a path relative to the test folder, whose name is not known until the row runs;
    // the test puts the real path in its place.
    QTest::addColumn<QStringList>("messages");
    // Counts the attempts to share, failed ones too: "share on Linux" expects one share and an
    // error.
    QTest::addColumn<int>("shares");
    // The text of the exception that leaves deliverExport(), or empty when it returns normally.
    QTest::addColumn<QString>("error");

    const QString exported = QStringLiteral("Exported to: ");
    // Said plainly, never as the platform's error.
    const QString linuxShare = QStringLiteral(
        "Sharing is not available on this desktop; save the file to a folder instead");
    // The stored folder takes the file directly, whereas a picked folder and Downloads get it in
    // the app's own subfolder.
    QTest::newRow("saved location")
        << QString("saved_location") << QString("good") << QString("") << QString("none") << true
        << true << false << QString("saved/report_export.json") << QStringList{exported + "@saved"}
        << 0 << QString("");
    // Two failures in a row: the missing folder leads to a message and a share, and the share then
    // fails as well. The message stays, and only the second error reaches the caller.
    QTest::newRow("saved location missing, share fails on Linux")
        << QString("saved_location") << QString("missing") << QString("") << QString("none") << true
        << true << false << QString("")
        << QStringList{QStringLiteral("Failed to save to export location. Opening share sheet…")}
        << 1 << linuxShare;
    QTest::newRow("saved location missing, shared")
        << QString("saved_location") << QString("missing") << QString("") << QString("success")
        << true << true << false << QString("")
        << QStringList{QStringLiteral("Failed to save to export location. Opening share sheet…")}
        << 1 << QString("");
    // With no location stored there is neither a message nor a fallback, even though sharing would
    // work here.
    QTest::newRow("saved location without a location does nothing")
        << QString("saved_location") << QString("none") << QString("") << QString("success") << true
        << true << false << QString("") << QStringList{} << 0 << QString("");
    QTest::newRow("share") << QString("share") << QString("none") << QString("")
                           << QString("success") << true << true << false << QString("")
                           << QStringList{QStringLiteral("Export shared successfully")} << 1
                           << QString("");
    QTest::newRow("share on Linux")
        << QString("share") << QString("none") << QString("") << QString("none") << true << true
        << false << QString("") << QStringList{} << 1 << linuxShare;
    QTest::newRow("share dismissed")
        << QString("share") << QString("none") << QString("") << QString("dismissed") << true
        << true << false << QString("") << QStringList{QStringLiteral("Export cancelled")} << 1
        << QString("");
    QTest::newRow("save dir") << QString("save_dir") << QString("none") << QString("folder")
                              << QString("none") << true << true << false
                              << QString("picked/Ledgerwick/report_export.json")
                              << QStringList{exported + "@picked/Ledgerwick"} << 0 << QString("");
    QTest::newRow("save dir cancelled")
        << QString("save_dir") << QString("none") << QString("cancel") << QString("none") << true
        << true << false << QString("") << QStringList{QStringLiteral("Export cancelled")} << 0
        << QString("");
    // An error of the picker is passed on as it is and does not lead to the share, unlike a failed
    // write.
    QTest::newRow("save dir picker fails")
        << QString("save_dir") << QString("none") << QString("fail") << QString("none") << true
        << true << false << QString("") << QStringList{} << 0
        << QString("PlatformException(picker_failed, The file dialog failed)");
    QTest::newRow("save dir write fails, shared")
        << QString("save_dir") << QString("none") << QString("folder") << QString("success") << true
        << true << true << QString("")
        << QStringList{QStringLiteral(
               "Cannot save to that folder due to storage restrictions. Opening share "
               "sheet…")}
        << 1 << QString("");
    // Each cause of the fallback has its own message; a refused permission is not reported as a
    // storage restriction.
    QTest::newRow("save dir permission refused")
        << QString("save_dir") << QString("none") << QString("folder") << QString("success")
        << false << true << false << QString("")
        << QStringList{QStringLiteral("Storage permission not granted. Opening share sheet…")} << 1
        << QString("");
    QTest::newRow("downloads") << QString("downloads") << QString("none") << QString("")
                               << QString("none") << true << true << false
                               << QString("downloads/Ledgerwick/report_export.json")
                               << QStringList{exported + "@downloads/Ledgerwick"} << 0
                               << QString("");
    // The folder is missing at first and is made on the way, so the export still lands in
    // Downloads and no fallback is needed.
    QTest::newRow("downloads without a Downloads folder")
        << QString("downloads") << QString("none") << QString("") << QString("none") << true
        << false << false << QString("home/Downloads/Ledgerwick/report_export.json")
        << QStringList{exported + "@home/Downloads/Ledgerwick"} << 0 << QString("");
    // Two messages in order: the failed write is announced before the share opens, and its
    // dismissal is reported after.
    QTest::newRow("downloads write fails, share dismissed")
        << QString("downloads") << QString("none") << QString("") << QString("dismissed") << true
        << true << true << QString("")
        << QStringList{QStringLiteral(
                           "Cannot write to Internal Storage due to restrictions. Opening share "
                           "sheet…"),
                       QStringLiteral("Export cancelled")}
        << 1 << QString("");
    QTest::newRow("unknown destination")
        << QString("cloud") << QString("good") << QString("") << QString("success") << true << true
        << false << QString("") << QStringList{} << 0 << QString("");
}

void TestExportDestinations::deliversToEachDestination()
{
    QFETCH(QString, destination);
    QFETCH(QString, location);
    QFETCH(QString, picked);
    QFETCH(QString, share);
    QFETCH(bool, permission);
    QFETCH(bool, hasDownloads);
    QFETCH(bool, blockWrite);
    QFETCH(QString, written);
    QFETCH(QStringList, messages);
    QFETCH(int, shares);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    // Only these four exist from the start. "gone" and "home" are left out on purpose, since rows
    // depend on their absence.
    for (const char *folder : {"saved", "picked", "downloads", "tmp"}) {
        QVERIFY(root.mkpath(QLatin1String(folder)));
    }
    const QString fileName = QStringLiteral("report_export.json");
    // A folder with the file's own name sits where the file should go, so the file cannot take its
    // place while the folder around it is in order.
    if (blockWrite) {
        QVERIFY(root.mkpath(QStringLiteral("picked/Ledgerwick/") + fileName));
        QVERIFY(root.mkpath(QStringLiteral("downloads/Ledgerwick/") + fileName));
    }

    // For "cancel" the picker gets no instruction; the cancelled row depends on that being how the
    // double answers by itself.
    auto picker = std::make_shared<screens::ScriptedFilePicker>();
    if (picked == QLatin1String("folder")) {
        picker->answer(root.filePath(QStringLiteral("picked")));
    } else if (picked == QLatin1String("fail")) {
        picker->failNext();
    }
    // Left without an answer, the double fails like a desktop that cannot share, which the "none"
    // rows expect.
    auto sharer = std::make_shared<screens::RecordingShare>();
    if (share == QLatin1String("success")) {
        sharer->answer(ShareResult::Success);
    } else if (share == QLatin1String("dismissed")) {
        sharer->answer(ShareResult::Dismissed);
    }
    app::MessageArea messageArea;
    app::ExportDelivery delivery;
    delivery.picker = picker;
    delivery.share = sharer;
    delivery.folders.downloads = root.filePath(hasDownloads ? QStringLiteral("downloads")
                                                            : QStringLiteral("home/Downloads"));
    delivery.folders.temporary = root.filePath(QStringLiteral("tmp"));
    delivery.storagePermission = [permission]() -> QCoro::Task<bool> { co_return permission; };
    delivery.messages = &messageArea;

    std::optional<QString> stored;
    if (location == QLatin1String("good")) {
        stored = root.filePath(QStringLiteral("saved"));
    } else if (location == QLatin1String("missing")) {
        stored = root.filePath(QStringLiteral("gone"));
    }
    const app::ExportFile file{fileName,
                               QStringLiteral("{\"sealed\":true}"),
                               QStringLiteral("Encrypted export: Report"),
                               QStringLiteral("Export shared successfully"),
                               {},
                               {}};
    QString thrown;
    // waitForTask() rethrows what the delivery throws. An unchanged empty text means that it
    // returned normally, which is also compared with the row.
    try {
        ledger::waitForTask(app::deliverExport(delivery, destination, stored, file));
    } catch (const std::exception &e) {
        thrown = app::errorTextForView(e);
    }
    QCOMPARE(thrown, error);

    QStringList expected;
    for (const QString &m : std::as_const(messages)) {
        // For "Exported to: @saved" the mark is at index 13: the 13 characters before it stay, and
        // "saved" is resolved against the test folder. Messages without a mark are taken as they
        // are.
        const qsizetype at = m.indexOf(QLatin1Char('@'));
        expected.append(
            at < 0 ? m : m.left(at) + QDir::toNativeSeparators(root.filePath(m.mid(at + 1))));
    }
    QCOMPARE(drain(messageArea), expected);

    if (!written.isEmpty()) {
        // The text goes to disk as UTF-8, so it is the encoded bytes that are compared.
        QCOMPARE(readFile(root.filePath(written)), file.text.toUtf8());
        QVERIFY(ownerOnly(root.filePath(written)));
    }
    QCOMPARE(sharer->calls().size(), shares);
    if (shares > 0) {
        const auto &call = sharer->calls().first();
        QCOMPARE(call.paths, QStringList{root.filePath(QStringLiteral("tmp/")) + fileName});
        QCOMPARE(call.text, QStringLiteral("Encrypted export: Report"));
        // The double notes the bytes during the call, because the copy may already be gone by now:
        // after a failed share it is removed.
        QCOMPARE(call.content, file.text.toUtf8());
        QVERIFY(ownerOnly(call.paths.first()));
        // The copy stays for a share that went through, and only then.
        QCOMPARE(QFileInfo::exists(call.paths.first()), error.isEmpty());
    }
    // The stored folder is never made, and nothing is written beside it.
    QVERIFY(!root.exists(QStringLiteral("gone")));
}

void TestExportDestinations::endsQuietlyWhenThePageIsGone()
{
    QTemporaryDir dir;
    auto sharer = std::make_shared<screens::RecordingShare>();
    sharer->answer(ShareResult::Success);
    app::MessageArea messageArea;
    app::ExportDelivery delivery;
    delivery.share = sharer;
    delivery.folders.temporary = dir.path();
    delivery.messages = &messageArea;
    // The page counts as gone from the first check on, so neither delivery may show anything.
    delivery.stillShown = [] { return false; };
    const app::ExportFile file{QStringLiteral("a_export.json"),
                               QStringLiteral("x"),
                               QStringLiteral("t"),
                               QStringLiteral("Export shared successfully"),
                               {},
                               {}};
    // A failed write while the page is gone: no message and no share.
    ledger::waitForTask(app::deliverExport(delivery, ExportDestination::savedLocation,
                                           dir.filePath(QStringLiteral("gone")), file));
    ledger::waitForTask(app::deliverExport(delivery, ExportDestination::share, std::nullopt, file));
    // One share for two deliveries: the fallback of the first was held back, while the second,
    // where sharing was the chosen destination, went out. Its success message was still
    // suppressed.
    QCOMPARE(sharer->calls().size(), 1);
    QVERIFY(drain(messageArea).isEmpty());
}

void TestExportDestinations::writerKeepsNamesInsideTheFolder()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("inner")));
    // Names that lead out of the folder or name no file. The backslash is tried as well because it
    // separates folders on Windows, though on Linux it is an ordinary character.
    for (const QString &name : {QStringLiteral("../escape.json"), QStringLiteral("..\\escape.json"),
                                QStringLiteral(".."), QString()}) {
        QVERIFY_THROWS_EXCEPTION(app::ExportWriteError,
                                 app::writeExportFile(root.filePath("inner"), name, "x"));
    }
    // "../escape.json" seen from inner would land in this folder, so this is the place to look for
    // it.
    QCOMPARE(root.entryList(QDir::Files), QStringList());
    // A folder that cannot be made (a file is in its place) is not a write failure.
    QFile blocker(root.filePath(QStringLiteral("inner/Ledgerwick")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Handlers are tried in order, so the write error is caught first and fails the test. Another
    // ledger::Error is the expected end; a caller can thus tell a folder that could not be made
    // from a file that could not be written.
    try {
        app::makeExportFolder(root.filePath(QStringLiteral("inner")));
        QFAIL("the folder was made over a file");
    } catch (const app::ExportWriteError &) {
        QFAIL("a folder failure counted as a write failure");
    } catch (const ledger::Error &) {
    }
}

void TestExportDestinations::writerReplacesAFile()
{
    QTemporaryDir dir;
    const QString path = app::writeExportFile(dir.path(), QStringLiteral("a_export.json"), "first");
    // The second write returns the same path instead of choosing a new name. The é takes two bytes
    // in UTF-8, so the comparison below also covers the encoding.
    QCOMPARE(app::writeExportFile(dir.path(), QStringLiteral("a_export.json"), "second é"), path);
    QCOMPARE(readFile(path), QString("second é").toUtf8());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a_export.json"});
}

// A fresh home has no Downloads folder: it is made, as a browser would,
// and neither the export nor the copy for sharing is readable by others.
void TestExportDestinations::downloadsOnAFreshHome()
{
    // The test removes the Downloads folder of the current home, so it runs only where this
    // variable marks the home as set apart for tests.
    if (!qEnvironmentVariableIsSet("LW_ISOLATED_HOME")) {
        QSKIP("Makes folders in the home it runs in: run it through ctest");
    }
    const QString downloads = QDir::home().filePath(QStringLiteral("Downloads"));
    QDir(downloads).removeRecursively();
    // Read after the removal: the Downloads path has to be named although the folder does not
    // exist.
    const app::ExportFolders folders = app::ExportFolders::system();
    QCOMPARE(folders.downloads, downloads);
    // The copy for sharing goes to the user's own cache, not the shared
    // temporary folder (the build tree itself may lie under the latter).
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // The slash is part of the comparison, so a sibling whose name merely begins like the cache
    // folder does not match.
    QVERIFY2(folders.temporary.startsWith(cache + QLatin1Char('/')), qPrintable(folders.temporary));

    auto sharer = std::make_shared<screens::RecordingShare>();
    sharer->answer(ShareResult::Success);
    app::ExportDelivery delivery;
    delivery.share = sharer;
    delivery.folders = folders;
    const app::ExportFile file{QStringLiteral("report_export.json"),
                               QStringLiteral("{}"),
                               QStringLiteral("t"),
                               QString(),
                               {},
                               {}};
    ledger::waitForTask(
        app::deliverExport(delivery, ExportDestination::downloads, std::nullopt, file));
    const QString written = downloads + QStringLiteral("/Ledgerwick/report_export.json");
    QCOMPARE(readFile(written), QByteArray("{}"));
    QVERIFY(ownerOnly(written));
    QVERIFY(ownerOnly(downloads + QStringLiteral("/Ledgerwick")));
    // The Downloads folder was made by this export, so it has to be closed to others too, not just
    // the subfolder in it.
    QVERIFY(ownerOnly(downloads));

    ledger::waitForTask(app::deliverExport(delivery, ExportDestination::share, std::nullopt, file));
    QCOMPARE(sharer->calls().size(), 1);
    const QString copy = sharer->calls().first().paths.first();
    QVERIFY(copy.startsWith(folders.temporary + QLatin1Char('/')));
    QVERIFY(ownerOnly(copy));
    QVERIFY(ownerOnly(folders.temporary));
}

void TestExportDestinations::writesOffTheCallingThread_data()
{
    QTest::addColumn<QString>("destination");
    // Also the place that is read back to prove that the worker's write arrived.
    QTest::addColumn<QString>("written"); // under the test's folder
    QTest::addColumn<QString>("message");
    QTest::newRow("stored location")
        << QString(ExportDestination::savedLocation) << "saved/report_export.json"
        << "Exported to: @saved";
    QTest::newRow("downloads") << QString(ExportDestination::downloads)
                               << "downloads/Ledgerwick/report_export.json"
                               << "Exported to: @downloads/Ledgerwick";
    // A share writes too: the copy handed to the share has to be made off the calling thread like
    // an export to a folder.
    QTest::newRow("the copy for sharing")
        << QString(ExportDestination::share) << "tmp/report_export.json"
        << "Export shared successfully";
}

// The conversion, the folder and the write run on a worker; the outcome is
// shown on the calling thread as before.
void TestExportDestinations::writesOffTheCallingThread()
{
    QFETCH(QString, destination);
    QFETCH(QString, written);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("saved")));
    WatchedFileLayer layer;
    // Puts the layer in place for as long as this object lives. It is declared after the layer and
    // so is destroyed first, which keeps the override from pointing at a dead layer.
    const platform::FileLayerOverrideForTesting watched(layer);
    auto sharer = std::make_shared<screens::RecordingShare>();
    sharer->answer(ShareResult::Success);
    app::MessageArea messages;

    ledger::waitForTask(app::deliverExport(deliveryInto(root, messages, sharer), destination,
                                           root.filePath(QStringLiteral("saved")), reportFile()));

    QCOMPARE(readFile(root.filePath(written)), QByteArray("{\"sealed\":true}"));
    const QList<QThread *> threads = layer.threads();
    // An empty list would pass the next check without a single write having been seen.
    QVERIFY(!threads.isEmpty());
    QVERIFY2(!threads.contains(QThread::currentThread()), "a write ran on the calling thread");
    const qsizetype at = message.indexOf(QLatin1Char('@'));
    QCOMPARE(drain(messages),
             QStringList{at < 0 ? message
                                : message.left(at) + QDir::toNativeSeparators(
                                                         root.filePath(message.mid(at + 1)))});
}

// The stages of a write from the new file to its final name; a failure at each of them must look
// the same to the user.
void TestExportDestinations::aFailedWriteNeverReportsSuccess_data()
{
    QTest::addColumn<platform::FaultFileLayer::Op>("op");
    QTest::newRow("create") << platform::FaultFileLayer::Op::Create;
    QTest::newRow("write") << platform::FaultFileLayer::Op::Write;
    QTest::newRow("sync") << platform::FaultFileLayer::Op::Sync;
    QTest::newRow("rename") << platform::FaultFileLayer::Op::Rename;
}

// A full disk at the chosen place: its message, then the share; nothing is
// left there, and "Exported to:" is never said.
void TestExportDestinations::aFailedWriteNeverReportsSuccess()
{
    QFETCH(platform::FaultFileLayer::Op, op);
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("saved")));
    WatchedFileLayer layer;
    // Only the first call of this kind fails. The copy for sharing goes through the same layer
    // afterwards and succeeds, which is why the fallback can complete.
    layer.faults.failNth(op, 1);
    const platform::FileLayerOverrideForTesting watched(layer);
    auto sharer = std::make_shared<screens::RecordingShare>();
    sharer->answer(ShareResult::Success);
    app::MessageArea messages;

    ledger::waitForTask(app::deliverExport(deliveryInto(root, messages, sharer),
                                           ExportDestination::savedLocation,
                                           root.filePath(QStringLiteral("saved")), reportFile()));

    QCOMPARE(drain(messages), QStringList{app::ExportMessages::savedLocationFailed});
    // Hidden and system entries are listed as well, so a leftover temporary file with a dotted
    // name would be found.
    QCOMPARE(QDir(root.filePath(QStringLiteral("saved")))
                 .entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList());
    QCOMPARE(sharer->calls().size(), 1);
    QCOMPARE(sharer->calls().first().content, QByteArray("{\"sealed\":true}"));
}

// A Cancel that comes while the bytes are written, before the file takes
// the old one's place: "Export cancelled", and neither the file nor its
// temporary file is left, even once the write has run to its end.
void TestExportDestinations::cancelBeforeTheFileTakesItsPlaceLeavesNoFile()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("saved")));
    const QString saved = root.filePath(QStringLiteral("saved"));
    WatchedFileLayer layer;
    layer.holdAfterWriting = true;
    const platform::FileLayerOverrideForTesting watched(layer);
    auto sharer = std::make_shared<screens::RecordingShare>();
    app::MessageArea messages;
    app::ExportFile file = reportFile();
    // Takes the answer of stop(), so the test can tell a cancel that came in time from one that
    // did not.
    bool stopped = false;
    // Takes the place of the wait shown to the user. It receives the running work and a function
    // that asks for the cancel, and its result says whether the work was left to finish: false
    // means cancelled.
    file.wait = [&](QCoro::Task<void> work, std::function<bool()> stop) -> QCoro::Task<bool> {
        runUnwatched(std::move(work));
        // The write is on a worker: this thread is free to wait for it.
        if (layer.reached.tryAcquire(1, 10000)) {
            // Called while the worker is held between writing and renaming. True means that the
            // cancel came before the file took its place.
            stopped = stop();
        }
        // Comes after stop(), because a worker let go earlier could finish the rename before the
        // cancel is asked for. It is also reached when the wait above ran out, so the worker is
        // let go in that case too.
        layer.goOn.release();
        co_return !stopped;
    };

    ledger::waitForTask(app::deliverExport(deliveryInto(root, messages, sharer),
                                           ExportDestination::savedLocation, saved, file));
    // The delivery may return while the worker is still busy. The folder is looked at only after
    // the workers have ended, so that a file put in place late would be noticed.
    QVERIFY2(testsupport::workersEnded(), "the write did not end");

    // Makes sure the case was really played: without a cancel in time, the checks below would be
    // judging an ordinary export.
    QVERIFY2(stopped, "the write was not held before it replaced the file");
    QCOMPARE(drain(messages), QStringList{app::ExportMessages::cancelled});
    QCOMPARE(QDir(saved).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    // A cancel is not a failed write, so it must not open the share as a fallback.
    QVERIFY(sharer->calls().isEmpty());
}

// A core application without a GUI is enough here, as the dialogs, the picker and the share are
// doubles.
QTEST_GUILESS_MAIN(TestExportDestinations)
#include "tst_export_destinations.moc"
