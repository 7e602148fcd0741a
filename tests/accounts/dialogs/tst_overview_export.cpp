// The all-accounts export: each destination writes into a temporary folder a
// file that opens with the passphrase to an "all" export; cancels and the
// refusal of a store whose load failed.
#include "accounts/dialogs/account_overview_page_actions.h"
#include "accounts/dialogs/account_overview_page_actions_testing.h"
#include "accounts/dialogs/dialog_kind.h"
#include "fixture/export_doubles.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/providers.h"
#include "kit/services/auth_service.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/json.h"
#include "ledger/util/wait_for_task.h"
#include "overview_test_support.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "scripted_dialog_host.h"
#include "work_waits.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

using app::AccountOverviewPageActions;

namespace {

// The scripted dialogs give this passphrase for the sealing, and accountsIn() opens the files with
// the same one.
const QString kPassphrase = QStringLiteral("export-pass");
const QString kFileName = QStringLiteral("All Accounts_export.json");

// A demo fixture whose dialogs are scripted, with the overview's actions on top. The tests set a
// stored destination with store(), queue answers on host, run _exportAccounts() and look at the
// files below folder().
struct Device
{
    Device()
        : host(new testsupport::ScriptedDialogHost)
        , fixture(QStringLiteral("demo"), screens::ScreenFixture::defaultNow(), host)
        , actions(&fixture.services())
    {
        app::setDisplayMsForTesting(*fixture.services().messages(), 1);
    }
    // Writes a setting straight into the app box, as if it had been stored earlier, and opens the
    // box first if nothing has done so yet.
    void store(const QString &key, const QString &value)
    {
        if (!fixture.boxes().isBoxOpen(ledger::LedgerBoxes::appBox)) {
            fixture.boxes().openBox(ledger::LedgerBoxes::appBox);
        }
        fixture.boxes().put(ledger::LedgerBoxes::appBox, key, value);
    }
    QStringList messages() { return fixture.services().messages()->history(); }
    // Builds a path inside the fixture's folder without creating anything, so a test can also name
    // a folder that does not exist.
    QString folder(const QString &name) { return QDir(fixture.folder()).filePath(name); }

    // The order of these members counts: they are initialised as declared, the fixture takes host,
    // and the actions take the fixture's services.
    testsupport::ScriptedDialogHost *host;
    screens::ScreenFixture fixture;
    AccountOverviewPageActions actions;
};

// The accounts of an export file opened with the passphrase.
int accountsIn(const QByteArray &bytes)
{
    const QString plain = ledger::waitForTask(
        ledger::CryptoUtils::decryptFromEnvelopeAsync(QString::fromUtf8(bytes), kPassphrase));
    const ledger::Json document = ledger::json::parse(plain);
    // A missing key reads as an empty string and fails the comparison too. The -1 matches no
    // expected count, so a wrong scope or name fails the caller's check.
    if (document.value("exportScope", std::string()) != "all" ||
        document.value("exportName", std::string()) != "All Accounts") {
        return -1;
    }
    return int(document["accounts"].size());
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sealer that notes where and how often it runs and waits for the test to
// let it go on.
struct GatedSealer
{
    // Used by the test and by the worker at once, hence the semaphore and the atomics. The gate
    // starts with no permit, so a sealing waits until release() is called.
    struct Shared
    {
        QSemaphore gate;
        std::atomic<int> calls{0};
        std::atomic<QThread *> thread{nullptr};
    };
    // Shared with the installed function, so a sealing that is still running when the test ends
    // keeps its state alive.
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    void install(ledger::AccountsStore &store) const
    {
        store.setExportSealer([shared = shared](const QByteArray &plain, const QString &pass) {
            shared->thread = QThread::currentThread();
            ++shared->calls;
            // The wait is limited to 10 s, so a test that fails before its release() does not
            // leave the worker stuck; the sealing then simply goes on.
            shared->gate.tryAcquire(1, 10000);
            return ledger::CryptoUtils::sealToEnvelope(plain, pass);
        });
    }
    // Adds one permit, which lets one sealing through. It may come before the sealing starts,
    // which then does not wait at all.
    void release() const { shared->gate.release(); }
};

// A flow started on the event loop, watched until it ends.
struct Started
{
    // The coroutine holds its own copy, so it can still set the flag after this object is gone.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    // Wraps the flow in a coroutine that swallows exceptions, so done turns true however the flow
    // ends. Whether it went well has to be read from the messages and the files.
    explicit Started(QCoro::Task<void> flow)
    {
        [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
            }
            *d = true;
        }(std::move(flow), done);
    }
};

} // namespace

// Most tests drive _exportAccounts() on a Device, with the sealing either left as it is or held by
// a GatedSealer so that the test can act in the middle. What counts is the outcome: which dialogs
// were asked for, what was shown, and whether a file opens to the expected number of accounts.
class TestOverviewExport : public QObject
{
    Q_OBJECT

private slots:
    void fileName() { QCOMPARE(AccountOverviewPageActions::_allAccountsFileName(), kFileName); }

    void destinations_data()
    {
        QTest::addColumn<QString>("preference"); // stored; empty: none
        QTest::addColumn<bool>("location");      // a stored location
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("writtenIn"); // folder under the fixture's; "share"; empty
        QTest::addColumn<QString>("message");   // "exported": "Exported to: " and the folder

        const QString sheet = QStringLiteral("ExportDestinationSheet");
        const QString pass = QStringLiteral("PassphraseDialog");
        // The answers are used up in order, here first the choice on the sheet and then the
        // passphrase.
        QTest::newRow("sheet: downloads")
            << QString() << false << QVariantList{"downloads", kPassphrase}
            << QStringList{sheet, pass} << "downloads/Ledgerwick"
            << "exported";
        QTest::newRow("sheet: folder")
            << QString() << false << QVariantList{"save_dir", kPassphrase}
            << QStringList{sheet, pass} << "picked/Ledgerwick"
            << "exported";
        QTest::newRow("sheet: share") << QString() << false << QVariantList{"share", kPassphrase}
                                      << QStringList{sheet, pass} << "share" << QString();
        // A stored preference takes the place of the sheet, so the passphrase is the first dialog.
        QTest::newRow("stored: saved location")
            << "saved_location" << true << QVariantList{kPassphrase} << QStringList{pass} << "saved"
            << "exported";
        // The preference names a saved location but none is stored, so the flow falls back to the
        // sheet.
        QTest::newRow("stored: saved location missing, sheet without it")
            << "saved_location" << false << QVariantList{"downloads", kPassphrase}
            << QStringList{sheet, pass} << "downloads/Ledgerwick"
            << "exported";
        QTest::newRow("stored: share") << "share" << false << QVariantList{kPassphrase}
                                       << QStringList{pass} << "share" << QString();
        // The passphrase is still asked for, then the flow ends with no file and no message.
        QTest::newRow("stored: unknown ends silently")
            << "carrier pigeon" << false << QVariantList{kPassphrase} << QStringList{pass}
            << QString() << QString();
        // An empty QVariant stands for a dismissed dialog. The passphrase is not asked for after
        // that, so a single answer is queued.
        QTest::newRow("sheet dismissed") << QString() << false << QVariantList{QVariant()}
                                         << QStringList{sheet} << QString() << "Export cancelled";
        QTest::newRow("passphrase dismissed")
            << QString() << false << QVariantList{"downloads", QVariant()}
            << QStringList{sheet, pass} << QString() << "Export cancelled";
    }
    void destinations()
    {
        QFETCH(QString, preference);
        QFETCH(bool, location);
        QFETCH(QVariantList, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, writtenIn);
        QFETCH(QString, message);

        Device device;
        const QString saved = device.folder(QStringLiteral("saved"));
        const QString picked = device.folder(QStringLiteral("picked"));
        // These two exist before the export, as a folder chosen by a user would. The test with the
        // failed write uses one that does not.
        QVERIFY(QDir().mkpath(saved) && QDir().mkpath(picked));
        if (!preference.isEmpty()) {
            device.store(app::ExportSettings::preferenceKey, preference);
        }
        if (location) {
            device.store(app::ExportSettings::locationKey, saved);
        }
        // The picker and the share double get their answers in every row, although just some of
        // the rows come to use them.
        device.fixture.filePicker().answer(picked);
        device.fixture.share().answer(plugins::ShareResult::Success);
        for (const QVariant &answer : answers) {
            device.host->answer(answer);
        }

        QVERIFY2(overviewtest::runFlow(device.actions._exportAccounts()), "the export did not end");

        QCOMPARE(device.host->components(), dialogs);
        // An answer left over would mean that a dialog the row expects was not asked for.
        QCOMPARE(device.host->answersLeft(), 0);
        if (dialogs.value(0) == QLatin1String("ExportDestinationSheet")) {
            const QVariantMap sheet = device.host->calls().first().properties;
            QCOMPARE(sheet.value("hasLocation").toBool(), location);
            QCOMPARE(sheet.value("saveDirLabel").toString(),
                     QStringLiteral("Save to directory (Drive/SAF)"));
        }
        const auto passCall = std::find_if(
            device.host->calls().cbegin(), device.host->calls().cend(),
            [](const app::DialogRequest &r) { return r.kind == app::DialogKind::Passphrase; });
        // The row with the dismissed sheet ends before the passphrase, so there may be no such
        // call to look at.
        if (passCall != device.host->calls().cend()) {
            QCOMPARE(passCall->properties.value("title").toString(),
                     QStringLiteral("Export Passphrase"));
            QVERIFY(passCall->properties.value("confirm").toBool());
        }

        const auto &shares = device.fixture.share().calls();
        if (writtenIn == QLatin1String("share")) {
            QCOMPARE(shares.size(), 1);
            QCOMPARE(shares.first().text, QStringLiteral("Encrypted export: All Accounts"));
            QCOMPARE(QFileInfo(shares.first().paths.value(0)).fileName(), kFileName);
            // The demo data has three accounts, and the shared file has to hold all of them.
            QCOMPARE(accountsIn(shares.first().content), 3);
        } else if (!writtenIn.isEmpty()) {
            QVERIFY(shares.isEmpty());
            const QString folder = device.folder(writtenIn);
            // writtenIn names the folder that holds the file. A picked folder gets a subfolder of
            // its own, picked/Ledgerwick, while the stored location is written to directly as
            // saved.
            QCOMPARE(accountsIn(contentOf(QDir(folder).filePath(kFileName))), 3);
            if (message == QLatin1String("exported")) {
                // The temporary folder is not known when the rows are built, so the word
                // "exported" is replaced here by the real text with the path.
                message = QStringLiteral("Exported to: ") + QDir::toNativeSeparators(folder);
            }
        } else {
            QVERIFY(shares.isEmpty());
            QVERIFY(
                !QFile::exists(device.folder(QStringLiteral("downloads/Ledgerwick/")) + kFileName));
        }
        // An empty expected text means that nothing at all is shown, not that an empty message is.
        QCOMPARE(device.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void secondExportReplacesTheFirst()
    {
        Device device;
        device.store(app::ExportSettings::preferenceKey, QStringLiteral("downloads"));
        device.host->answer(kPassphrase);
        QVERIFY(overviewtest::runFlow(device.actions._exportAccounts()));
        // Leaves two of the three demo accounts, so the count at the end tells the second export
        // from the first.
        ledger::waitForTask(device.fixture.store().deleteAccount(
            device.fixture.accountId(QStringLiteral("Holiday fund"))));
        device.host->answer(kPassphrase);
        QVERIFY(overviewtest::runFlow(device.actions._exportAccounts()));
        const QDir folder(device.folder(QStringLiteral("downloads/Ledgerwick")));
        // One file after two exports: the second has to overwrite it and not add a copy under
        // another name.
        QCOMPARE(folder.entryList(QDir::Files), QStringList{kFileName});
        QCOMPARE(accountsIn(contentOf(folder.filePath(kFileName))), 2);
    }

    // The sealing runs on a worker while a spinner with Cancel shows, once per
    // export, also when a failed write falls back to sharing.
    void sealsOnceOnAWorkerWithASpinner_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("message");
        QTest::newRow("downloads") << "downloads"
                                   << "exported";
        // The stored location is the folder "missing", which is not created, so the write fails
        // and the flow goes on to the share sheet.
        QTest::newRow("failed write, then shared")
            << "saved_location"
            << "Failed to save to export location. Opening share sheet…";
    }
    void sealsOnceOnAWorkerWithASpinner()
    {
        QFETCH(QString, preference);
        QFETCH(QString, message);
        Device device;
        // With no delay the spinner appears at once, so the test does not depend on how long the
        // sealing takes.
        app::setProgressDelayMsForTesting(device.actions, 0);
        device.store(app::ExportSettings::preferenceKey, preference);
        device.store(app::ExportSettings::locationKey, device.folder(QStringLiteral("missing")));
        device.fixture.share().answer(plugins::ShareResult::Success);
        device.host->answer(kPassphrase);
        GatedSealer sealer;
        sealer.install(device.fixture.store());

        // Started and watched, because the test has to look at the spinner and open the gate while
        // the flow is still waiting.
        Started flow(device.actions._exportAccounts());
        QTRY_VERIFY2_WITH_TIMEOUT(!device.host->progress().isEmpty(), "no spinner", 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(sealer.shared->thread.load() != nullptr,
                                  "the sealing did not start", 10000);
        QVERIFY(sealer.shared->thread.load() != QThread::currentThread());
        const QVariantMap spinner = device.host->progress().first().properties;
        QVERIFY(spinner.value("cancellable").toBool());
        QVERIFY(!spinner.value("label").toString().isEmpty());
        // The sealer is still held at its gate, so the flow cannot have ended at this point.
        QVERIFY(!*flow.done);
        sealer.release();
        QTRY_VERIFY2_WITH_TIMEOUT(*flow.done, "the export did not end", 10000);

        // In the second row the failed write and the sharing use the same sealed bytes. Sealing
        // again for the share sheet would make this 2.
        QCOMPARE(sealer.shared->calls.load(), 1);
        const QString folder = device.folder(QStringLiteral("downloads/Ledgerwick"));
        if (message == QLatin1String("exported")) {
            QCOMPARE(accountsIn(contentOf(QDir(folder).filePath(kFileName))), 3);
            message = QStringLiteral("Exported to: ") + QDir::toNativeSeparators(folder);
        } else {
            QCOMPARE(device.fixture.share().calls().size(), 1);
            QCOMPARE(accountsIn(device.fixture.share().calls().first().content), 3);
        }
        QCOMPARE(device.messages(), QStringList{message});
    }

    // Cancel while the file is sealed: nothing is written, even once the
    // sealing ends afterwards.
    void cancelWhileSealingWritesNothing()
    {
        Device device;
        app::setProgressDelayMsForTesting(device.actions, 0);
        device.store(app::ExportSettings::preferenceKey, QStringLiteral("downloads"));
        device.host->answer(kPassphrase);
        // The scripted host presses Cancel on the next spinner by itself.
        device.host->cancelNextProgress();
        GatedSealer sealer;
        sealer.install(device.fixture.store());

        // Ends although the gate has not been released: the flow does not wait for the worker
        // after a cancel.
        QVERIFY2(overviewtest::runFlow(device.actions._exportAccounts()), "did not end");
        QCOMPARE(device.messages(), QStringList{QStringLiteral("Export cancelled")});
        // Lets the abandoned sealing run to its end, to show that its late result is dropped.
        sealer.release();
        QTRY_COMPARE_WITH_TIMEOUT(sealer.shared->calls.load(), 1, 10000);
        // The absence of a file means something only after the worker has finished.
        QVERIFY2(testsupport::workersEnded(), "the sealing did not end");
        // Not even the folder may be there, which is stricter than a check for the file.
        QVERIFY(!QFileInfo::exists(device.folder(QStringLiteral("downloads/Ledgerwick"))));
        QVERIFY(device.fixture.share().calls().isEmpty());
        QCOMPARE(device.messages(), QStringList{QStringLiteral("Export cancelled")});
    }

    // The folder is chosen before anything is sealed: cancelling the chooser
    // costs no sealing, and a chosen folder gets the one sealing.
    void folderIsChosenBeforeTheSealing()
    {
        Device device;
        device.store(app::ExportSettings::preferenceKey, QStringLiteral("save_dir"));
        GatedSealer sealer;
        sealer.install(device.fixture.store());
        // Released in advance, so the sealer does not hold anything up here and serves as a
        // counter alone.
        sealer.release();
        // No value stands for a chooser that the user cancelled.
        device.fixture.filePicker().answer(std::nullopt);
        device.host->answer(kPassphrase);

        QVERIFY2(overviewtest::runFlow(device.actions._exportAccounts()), "did not end");
        QCOMPARE(device.messages(), QStringList{QStringLiteral("Export cancelled")});
        QVERIFY2(testsupport::workersEnded(), "a worker did not end");
        QCOMPARE(sealer.shared->calls.load(), 0);

        const QString picked = device.folder(QStringLiteral("picked"));
        QVERIFY(QDir().mkpath(picked));
        device.fixture.filePicker().answer(picked);
        device.host->answer(kPassphrase);
        QVERIFY2(overviewtest::runFlow(device.actions._exportAccounts()), "did not end");
        // The count runs over both exports, so 1 means that the cancelled one added nothing.
        QCOMPARE(sealer.shared->calls.load(), 1);
        QCOMPARE(
            accountsIn(contentOf(QDir(picked).filePath(QStringLiteral("Ledgerwick/")) + kFileName)),
            3);
    }

    // A store that could not read its data must not write a file that lacks
    // the accounts it could not read.
    void refusedWhenTheLoadFailed()
    {
        QTemporaryDir dir;
        const QString prefs = dir.filePath(QStringLiteral("preferences.json"));
        app::ProviderContainer::Factories f;
        f.accountsStore = [prefs] {
            ledger::AccountsStoreServices s;
            s.protectedStorage = plugins::ProtectedStorage::inMemory();
            s.preferences =
                ledger::LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(prefs));
            // Written before the store is built, so the store meets an unreadable list when it
            // loads. The fixture is not used here because it comes with working data.
            s.preferences->setString(ledger::AccountsStore::accountsKey,
                                     QStringLiteral("not a sealed list"));
            return std::make_unique<ledger::AccountsStore>(std::move(s));
        };
        f.authService = [] {
            return std::make_unique<app::AuthService>(app::AuthServiceDependencies{});
        };
        // Declared before the services and the actions that point to it, and so destroyed after
        // them.
        app::ProviderContainer providers(std::move(f));
        auto *host = new testsupport::ScriptedDialogHost;
        app::AppServices::Parts parts;
        parts.providers = &providers;
        parts.dialogs = host;
        parts.boxes = std::make_shared<ledger::MemoryLedgerBoxes>();
        app::AppServices services(parts);
        AccountOverviewPageActions actions(&services);

        // No answer is queued, because the refusal has to come before the first dialog.
        QVERIFY(overviewtest::runFlow(actions._exportAccounts()));
        QCOMPARE(providers.accountsStore().loadStatus(), ledger::AccountsStore::LoadStatus::Failed);
        QVERIFY(host->calls().isEmpty());
        const QStringList shown = services.messages()->history();
        // Checked first, because first() below needs an entry.
        QCOMPARE(shown.size(), 1);
        // Compares the beginning alone, as further detail may follow. On failure the full text is
        // printed.
        QVERIFY2(shown.first().startsWith(QStringLiteral(
                     "Failed to export accounts: The stored accounts could not be read")),
                 qPrintable(shown.first()));
    }
};

QTEST_MAIN(TestOverviewExport)
#include "tst_overview_export.moc"
