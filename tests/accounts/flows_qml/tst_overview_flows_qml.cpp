// The overview's export and import through their real dialogs: the
// destination sheet, the passphrase, the import mode, the confirmation and
// the replacement question are answered with the keyboard and the mouse, and
// the file written or the store is checked afterwards.
#include "accounts/dialogs/account_overview_page_actions.h"
#include "accounts/dialogs/account_overview_page_actions_testing.h"
#include "app/app.h"
#include "app_root_support.h"
#include "fixture/export_doubles.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/providers.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/json.h"
#include "ledger/util/wait_for_task.h"
#include "qml_flow_support.h"
#include "vellum/app.h"
#include "work_waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

using ledger::Json;
using testsupport::button;
using testsupport::click;
using testsupport::input;
using testsupport::typeInto;

namespace {

// Seals the files offered for import, is typed into the passphrase dialog and opens the exported
// file, so all three have to use this one value.
const QString kPassphrase = QStringLiteral("correct horse");

// Blocks until the asynchronous encryption is done, so the envelope is complete before an import
// starts.
QString seal(const QString &plain)
{
    return ledger::waitForTask(ledger::CryptoUtils::encryptToEnvelopeAsync(plain, kPassphrase));
}

} // namespace

// Runs the overview's export and import on one shared app root, with one actions object starting
// every flow. Import files are sealed and queued in the fixture's file picker before the flow
// starts; the test then answers the dialogs in turn and checks the written file, the store or the
// last message. QtTest runs the slots in the order they are declared, and that order matters: the
// export and the merge need the three accounts, and the replacement, which leaves two, comes last.
class TestOverviewFlowsQml : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    testsupport::ShownRoot m_app;
    std::unique_ptr<app::AccountOverviewPageActions> m_actions;

    ledger::AccountsStore &store() { return m_app.fixture->store(); }
    QQuickItem *dialog(const char *objectName)
    {
        return testsupport::waitForDialog(*m_app.host, QString::fromLatin1(objectName));
    }
    // Reads the newest message as it stands, without waiting, so it belongs after ended(). Gives
    // an empty string when nothing has been shown, since last() needs a non-empty list.
    QString lastMessage()
    {
        const QStringList history = m_app.fixture->services().messages()->history();
        return history.isEmpty() ? QString() : history.last();
    }
    bool ended(const std::shared_ptr<testsupport::RunningFlow> &flow)
    {
        // Sealing, opening and file work all happen within this wait, hence 5 s.
        return testsupport::waitUntil([&] { return flow->done && m_app.host->openCount() == 0; },
                                      5000);
    }
    // A file the import's folder picker hands over.
    void offerFile(const QString &name, const QString &text)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // write() returns a count of bytes, so it is compared with the UTF-8 size and not with the
        // number of characters.
        QVERIFY(file.write(text.toUtf8()) == text.toUtf8().size());
        // Closed before the path is handed over, so that the import reads the whole text and not
        // what was flushed so far.
        file.close();
        m_app.fixture->filePicker().answer(path);
    }
    // Exporting asks for the passphrase twice, importing once; confirm says whether the second
    // field is there to fill.
    void typePassphrase(bool confirm)
    {
        QQuickItem *d = dialog("passphraseDialog");
        QVERIFY2(d, "the passphrase dialog did not open within 3 s");
        QVERIFY(typeInto(input(d, "passphraseField"), kPassphrase));
        if (confirm) {
            QVERIFY(typeInto(input(d, "confirmField"), kPassphrase));
        }
        QVERIFY(click(button(d, "continueButton")));
    }
    int entriesOf(const QString &name)
    {
        for (const auto &account : store().accounts()) {
            if (account.name() == name) {
                return int(account.state()->transactions().size());
            }
        }
        // -1 keeps a missing account apart from one with no entries, which gives 0.
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_app.show(std::make_unique<screens::ScreenFixture>(QStringLiteral("demo"))));
        app::setDisplayMsForTesting(*m_app.fixture->services().messages(), 1);
        m_actions = std::make_unique<app::AccountOverviewPageActions>(&m_app.fixture->services());
    }
    void cleanup() { QVERIFY2(m_app.closeLeftDialogs(), "a dialog was left open"); }
    void cleanupTestCase()
    {
        // The actions were given a pointer to services that live in the fixture, so they go before
        // the root is released.
        m_actions.reset();
        m_app.release();
    }

    // Downloads, then a passphrase typed twice: the file opens with it.
    void exportAllAccounts()
    {
        auto flow = testsupport::startFlow(m_actions->_exportAccounts());
        QQuickItem *sheet = dialog("exportDestinationSheet");
        QVERIFY2(sheet, "the destination sheet did not open within 3 s");
        QVERIFY(click(button(sheet, "downloadsRow")));
        typePassphrase(true);
        QVERIFY2(ended(flow), "the export did not end within 5 s");

        const QString folder =
            QDir(m_app.fixture->folder()).filePath(QStringLiteral("downloads/Ledgerwick"));
        QFile file(QDir(folder).filePath(QStringLiteral("All Accounts_export.json")));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString plain = ledger::waitForTask(ledger::CryptoUtils::decryptFromEnvelopeAsync(
            QString::fromUtf8(file.readAll()), kPassphrase));
        const Json document = ledger::json::parse(plain);
        // The JSON size is a std::size_t and QCOMPARE wants both sides of the same type, hence the
        // cast.
        QCOMPARE(document["accounts"].size(), std::size_t(3));
        QCOMPARE(lastMessage(), QStringLiteral("Exported to: ") + QDir::toNativeSeparators(folder));
    }

    // A slow sealing shows the spinner; its Cancel (clicked, or Escape from
    // the keyboard, which the spinner holds) ends the export with nothing
    // written, even once the sealing has ended.
    void cancelOnTheSpinnerWritesNothing_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("Cancel clicked") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelOnTheSpinnerWritesNothing()
    {
        QFETCH(bool, byKeyboard);
        // Shared, because the sealing may still hold the gate after a failed check has returned
        // from this test.
        auto gate = std::make_shared<QSemaphore>();
        store().setExportSealer([gate](const QByteArray &plain, const QString &pass) {
            // Holds the sealing until the test releases the gate, but for 10 s at most, so a test
            // that fails early doesn't block the work forever.
            gate->tryAcquire(1, 10000);
            return ledger::CryptoUtils::sealToEnvelope(plain, pass);
        });
        app::setProgressDelayMsForTesting(*m_actions, 0);
        const QString folder =
            QDir(m_app.fixture->folder()).filePath(QStringLiteral("downloads/Ledgerwick"));
        // exportAllAccounts leaves this folder behind; with it gone, finding it at the end would
        // mean this export wrote something. Removing a folder that doesn't exist also succeeds, as
        // in the second row.
        QVERIFY(QDir(folder).removeRecursively());

        auto flow = testsupport::startFlow(m_actions->_exportAccounts());
        QQuickItem *sheet = dialog("exportDestinationSheet");
        QVERIFY2(sheet, "the destination sheet did not open within 3 s");
        QVERIFY(click(button(sheet, "downloadsRow")));
        typePassphrase(true);
        QQuickItem *spinner = dialog("overviewProgressDialog");
        QVERIFY2(spinner, "the spinner did not open within 3 s");
        QQuickItem *label = testsupport::findByName(spinner, QStringLiteral("workLabel"));
        QVERIFY(label && label->isVisible());
        if (byKeyboard) {
            QQuickWindow *window = spinner->window();
            // Key events go to the item with the focus, so Escape is sent only once the spinner,
            // or an item inside it, has it.
            QTRY_VERIFY2_WITH_TIMEOUT(window->activeFocusItem() &&
                                          (window->activeFocusItem() == spinner ||
                                           spinner->isAncestorOf(window->activeFocusItem())),
                                      "the spinner does not hold the keyboard", 2000);
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            QVERIFY(click(button(spinner, "cancelButton")));
        }
        // The result is kept and checked further down: a failing QVERIFY here would return and
        // leave the gate shut, the gated sealer in place and the delay at 0 for the tests that
        // follow.
        const bool done = ended(flow);
        gate->release();
        store().setExportSealer({});
        app::setProgressDelayMsForTesting(*m_actions, 300);
        QVERIFY2(done, "the export did not end within 5 s");
        QCOMPARE(lastMessage(), QStringLiteral("Export cancelled"));
        // The released sealing has to finish first; only then does the missing folder show that
        // its late result was not written.
        QVERIFY2(testsupport::workersEnded(), "the sealing did not end");
        QVERIFY(!QFileInfo::exists(folder));
    }

    // One sealed account: its passphrase, "merge", then "Import".
    void importOneAccountByMerging()
    {
        const QString holiday = m_app.fixture->accountId(QStringLiteral("Holiday fund"));
        Json document = ledger::json::parse(store().exportAccount(holiday));
        // A reference into the document, so the entry pushed below lands in the document itself.
        // The entry is a copy, and the one it was taken from stays as it was.
        Json &account = document["accounts"][0];
        Json entry = account["state"]["transactions"][0];
        // The new id makes it a separate entry. The file then holds every entry the account has
        // plus this one, so merging n entries with n + 1 must give n + 1, not 2n + 1.
        entry["id"] = "file-entry-1";
        entry["title"] = "From the file";
        account["state"]["transactions"].push_back(entry);
        offerFile(QStringLiteral("one.json"), seal(ledger::json::dump(document)));
        // Counted before the flow starts, as the import changes the same store.
        const int before = entriesOf(QStringLiteral("Holiday fund"));

        auto flow = testsupport::startFlow(m_actions->_importAccounts());
        typePassphrase(false);
        QQuickItem *sheet = dialog("importModeSheet");
        QVERIFY2(sheet, "the import mode sheet did not open within 3 s");
        QVERIFY(click(button(sheet, "mergeRow")));
        QQuickItem *confirm = dialog("importConfirmDialog");
        QVERIFY2(confirm, "the import confirmation did not open within 3 s");
        QVERIFY(testsupport::findByName(confirm, QStringLiteral("importSummary"))
                    ->property("text")
                    .toString()
                    .endsWith(QLatin1String("Import mode: merge")));
        QVERIFY(click(button(confirm, "importButton")));
        QVERIFY2(ended(flow), "the import did not end within 5 s");
        QCOMPARE(entriesOf(QStringLiteral("Holiday fund")), before + 1);
        QCOMPARE(store().accounts().size(), 3);
        QCOMPARE(lastMessage(), QStringLiteral("Account imported successfully"));
    }

    // Two sealed accounts replace the three on the device once the
    // replacement question is answered with "Replace".
    void importReplacesAfterTheQuestion()
    {
        // A second fixture supplies the file's accounts, so the store under test is not touched
        // while the file is prepared.
        screens::ScreenFixture other(QStringLiteral("demo"));
        Json document = ledger::json::parse(other.store().exportAccounts());
        // Drops the middle one of three accounts, leaving the first and the last.
        document["accounts"].erase(document["accounts"].begin() + 1);
        offerFile(QStringLiteral("two.json"), seal(ledger::json::dump(document)));

        auto flow = testsupport::startFlow(m_actions->_importAccounts());
        typePassphrase(false);
        QQuickItem *question = dialog("confirmDeleteDialog");
        QVERIFY2(question, "the replacement question did not open within 3 s");
        // The dialog's name is a general one, so the message shows that this is the replacement
        // question. Its 3 counts the accounts still there after the merge test, its 2 those in the
        // file.
        QVERIFY(testsupport::findByName(question, QStringLiteral("confirmDeleteMessage"))
                    ->property("text")
                    .toString()
                    .startsWith(QLatin1String("3 accounts on this device will be replaced by the "
                                              "2 accounts")));
        QVERIFY(testsupport::clickNamed(question, QStringLiteral("Replace")));
        QVERIFY2(ended(flow), "the import did not end within 5 s");
        // Two accounts, not three: the one missing from the file is gone from the device, which a
        // merge would have kept.
        QCOMPARE(store().accounts().size(), 2);
        QCOMPARE(lastMessage(), QStringLiteral("Accounts imported successfully"));
    }
};

QTEST_MAIN(TestOverviewFlowsQml)
#include "tst_overview_flows_qml.moc"
