// The all-accounts import over files: which questions come, what the store
// is asked, and the message it ends with.
#include "accounts/dialogs/account_overview_page_actions.h"
#include "accounts/dialogs/account_overview_page_actions_testing.h"
#include "accounts/dialogs/dialog_kind.h"
#include "fixture/export_doubles.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/json.h"
#include "ledger/util/wait_for_task.h"
#include "overview_test_support.h"
#include "scripted_dialog_host.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using app::AccountOverviewPageActions;
using ledger::Json;

namespace {

// Both the default key of seal() and the answer the tests script for the passphrase dialog. The
// two must agree for an envelope to open; the "wrong passphrase" row answers with something else
// on purpose.
const QString kPassphrase = QStringLiteral("pass-1");

// A device: a fixture ledger, a scripted dialog host and file picker.
struct Device
{
    // The initialisers run in the order the members are declared, so host exists before the
    // fixture that is given it, and the fixture before the actions that work on its services.
    explicit Device(const QString &fixtureName)
        : host(new testsupport::ScriptedDialogHost)
        , fixture(fixtureName, screens::ScreenFixture::defaultNow(), host)
        , actions(&fixture.services())
    {
        // Tests read messages from history(), so a message need not stay on display for its normal
        // time.
        app::setDisplayMsForTesting(*fixture.services().messages(), 1);
    }
    ledger::AccountsStore &store() { return fixture.store(); }
    QStringList messages() const
    {
        // The cast lets this const method call services(). It is sound because the tests declare
        // their Device objects non-const.
        return const_cast<screens::ScreenFixture &>(fixture).services().messages()->history();
    }
    // Number of transactions of the first account with exactly this name, or -1 if there is none,
    // so a missing account cannot be taken for one with 0 entries.
    int entriesOf(const QString &name)
    {
        for (const auto &account : store().accounts()) {
            if (account.name() == name) {
                return int(account.state()->transactions().size());
            }
        }
        return -1;
    }

    // Keep these three in this order: construction follows it and destruction reverses it, so
    // actions goes before the services it points to.
    testsupport::ScriptedDialogHost *host;
    screens::ScreenFixture fixture;
    AccountOverviewPageActions actions;
};

// Encrypts an export's text into envelope text and blocks until the async work is done, so callers
// can write the result to a file straight away.
QString seal(const QString &plain, const QString &passphrase = kPassphrase)
{
    return ledger::waitForTask(ledger::CryptoUtils::encryptToEnvelopeAsync(plain, passphrase));
}

} // namespace

// Each test, and each data row, builds its own Device, so an import in one cannot change the
// accounts another starts with. Shared between them are the temporary directory and m_twoAccounts,
// which initTestCase() fills before the first test runs.
class TestOverviewImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Two accounts of another device (other ids than any fixture here).
    QString m_twoAccounts;

    // Aborts on failure with qFatal because QVERIFY returns without a value and so does not fit a
    // helper that returns a path. Opening with WriteOnly truncates, so rows that reuse a file name
    // start from an empty file; the QFile closes on return, before the import reads it.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // The device's own "Holiday fund", renamed and with one entry more.
    static QString changedHoliday(Device &device)
    {
        // The export keeps the device's own account id, so the file speaks of an account the
        // device already has. That is what gives the merge and replace rows something to act on.
        const QString id = device.fixture.accountId(QStringLiteral("Holiday fund"));
        Json document = ledger::json::parse(device.store().exportAccount(id));
        // A reference, so the edits below land in the document that is dumped at the end.
        Json &account = document["accounts"][0];
        account["name"] = "Holiday fund (file)";
        // A copy of an existing entry has every field an entry needs; the new id makes it a
        // separate entry. The device's 2 entries become 3 in the file.
        Json entry = account["state"]["transactions"][0];
        entry["id"] = "file-entry-1";
        entry["title"] = "From the file";
        account["state"]["transactions"].push_back(entry);
        return ledger::json::dump(document);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        screens::ScreenFixture other(QStringLiteral("demo"));
        Json document = ledger::json::parse(other.store().exportAccounts());
        // Drops the middle one of the demo fixture's three accounts. The size check below confirms
        // that two are left; if it fails, Qt Test runs none of the tests that depend on
        // m_twoAccounts.
        document["accounts"].erase(document["accounts"].begin() + 1);
        QCOMPARE(document["accounts"].size(), std::size_t(2));
        m_twoAccounts = ledger::json::dump(document);
    }

    // Each row lists one answer per expected dialog, in the order the dialogs come. The demo
    // device starts with 3 accounts and its "Holiday fund" with 2 entries, so 3 and 2 at the end
    // of a row mean that nothing changed.
    void importDecisions_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("message"); // empty: none; a trailing "…": its start
        QTest::addColumn<int>("accounts");
        // Empty where the row does not look at the account's entries; holidayEntries is then a
        // filler of -1.
        QTest::addColumn<QString>("holidayName");
        QTest::addColumn<int>("holidayEntries");

        const QString confirm = QStringLiteral("ConfirmDeleteDialog");
        const QString pass = QStringLiteral("PassphraseDialog");
        const QString mode = QStringLiteral("ImportModeSheet");
        const QString sure = QStringLiteral("ImportConfirmDialog");
        const QString holiday = QStringLiteral("Holiday fund");
        const QString renamed = QStringLiteral("Holiday fund (file)");
        const QString imported = QStringLiteral("Accounts imported successfully");
        const QString single = QStringLiteral("Account imported successfully");
        const QString cancelled = QStringLiteral("Import cancelled");
        // An invalid QVariant plays a dialog dismissed without an answer, as distinct from an
        // explicit false. Both must end in the same cancelled message.
        const QVariant none;

        QTest::newRow("plain two accounts, replacement confirmed")
            << "demo"
            << "plain-two" << QVariantList{true} << QStringList{confirm} << imported << 2
            << QString() << -1;
        QTest::newRow("plain two accounts, replacement declined")
            << "demo"
            << "plain-two" << QVariantList{false} << QStringList{confirm} << cancelled << 3
            << holiday << 2;
        QTest::newRow("plain two accounts, replacement dismissed")
            << "demo"
            << "plain-two" << QVariantList{none} << QStringList{confirm} << cancelled << 3
            << holiday << 2;
        // An empty list is still a valid export: once confirmed it takes the device from 3
        // accounts to 0.
        QTest::newRow("plain empty list, confirmed")
            << "demo"
            << "plain-empty" << QVariantList{true} << QStringList{confirm} << imported << 0
            << QString() << -1;
        QTest::newRow("plain two accounts on an empty device: no question")
            << "empty"
            << "plain-two" << QVariantList{} << QStringList{} << imported << 2 << QString() << -1;
        // Merge keeps the device's name and adds what it lacks: 2 entries of its own plus the
        // file's one new entry give 3, and the account count stays 3.
        QTest::newRow("one account, merge")
            << "demo"
            << "envelope-one" << QVariantList{kPassphrase, "merge", true}
            << QStringList{pass, mode, sure} << single << 3 << holiday << 3;
        // The file's account is added beside the existing one: 3 + 1 = 4 accounts, and the
        // device's "Holiday fund" keeps its 2 entries.
        QTest::newRow("one account, add_new")
            << "demo"
            << "envelope-one" << QVariantList{kPassphrase, "add_new", true}
            << QStringList{pass, mode, sure} << single << 4 << holiday << 2;
        // Replace takes the file's version whole, so the account is looked up under its new name
        // and has the file's 3 entries.
        QTest::newRow("one account, replace")
            << "demo"
            << "envelope-one" << QVariantList{kPassphrase, "replace", true}
            << QStringList{pass, mode, sure} << single << 3 << renamed << 3;
        QTest::newRow("one account, mode sheet dismissed")
            << "demo"
            << "envelope-one" << QVariantList{kPassphrase, none} << QStringList{pass, mode}
            << cancelled << 3 << holiday << 2;
        QTest::newRow("one account, confirmation cancelled")
            << "demo"
            << "envelope-one" << QVariantList{kPassphrase, "merge", false}
            << QStringList{pass, mode, sure} << cancelled << 3 << holiday << 2;
        QTest::newRow("one account, passphrase dismissed")
            << "demo"
            << "envelope-one" << QVariantList{none} << QStringList{pass} << cancelled << 3
            << holiday << 2;
        // The failure comes after all three dialogs, and no ConfirmDeleteDialog follows: a single
        // account that fails must not turn into an offer to replace the whole list.
        QTest::newRow("one account that does not read: no fallback")
            << "demo"
            << "envelope-unreadable-one" << QVariantList{kPassphrase, "replace", true}
            << QStringList{pass, mode, sure}
            << "Failed to import accounts: Failed to import single account: …" << 3 << holiday << 2;
        QTest::newRow("two accounts sealed, replacement confirmed")
            << "demo"
            << "envelope-two" << QVariantList{kPassphrase, true} << QStringList{pass, confirm}
            << imported << 2 << QString() << -1;
        QTest::newRow("two accounts sealed, replacement declined")
            << "demo"
            << "envelope-two" << QVariantList{kPassphrase, false} << QStringList{pass, confirm}
            << cancelled << 3 << holiday << 2;
        QTest::newRow("wrong passphrase")
            << "demo"
            << "envelope-two" << QVariantList{QStringLiteral("wrong")} << QStringList{pass}
            << "Invalid passphrase for this file" << 3 << holiday << 2;
        // The prefix appears twice because the store's error already starts with it and the flow
        // puts its own in front; notJsonShowsThePlainImportsError() checks the same layering.
        QTest::newRow("not JSON") << "demo"
                                  << "not-json" << QVariantList{} << QStringList{}
                                  << "Failed to import accounts: Failed to import accounts: the "
                                     "file is not a valid export"
                                  << 3 << holiday << 2;
        // One prefix here, unlike the row above, and no dialog: the text is refused before any
        // question is asked.
        QTest::newRow("invalid UTF-8")
            << "demo"
            << "bad-utf8" << QVariantList{} << QStringList{}
            << "Failed to import accounts: The file is not valid UTF-8 text" << 3 << holiday << 2;
        QTest::newRow("no file chosen")
            << "demo"
            << "none" << QVariantList{} << QStringList{} << QString() << 3 << holiday << 2;
    }

    void importDecisions()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, file);
        QFETCH(QVariantList, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, message);
        QFETCH(int, accounts);
        QFETCH(QString, holidayName);
        QFETCH(int, holidayEntries);

        Device device(fixture);
        QByteArray bytes;
        if (file == QLatin1String("plain-two")) {
            bytes = m_twoAccounts.toUtf8();
        } else if (file == QLatin1String("plain-empty")) {
            bytes = R"({"accounts":[]})";
        } else if (file == QLatin1String("envelope-one")) {
            // Built from this row's own device, so the Device has to exist first for the account
            // ids to match.
            bytes = seal(changedHoliday(device)).toUtf8();
        } else if (file == QLatin1String("envelope-unreadable-one")) {
            // One account, so the flow takes the single-account path, but it has no id and its
            // state is empty.
            bytes = seal(QStringLiteral(R"({"accounts":[{"name":"No id","state":{}}]})")).toUtf8();
        } else if (file == QLatin1String("envelope-two")) {
            bytes = seal(m_twoAccounts).toUtf8();
        } else if (file == QLatin1String("not-json")) {
            bytes = "this is not JSON";
        } else if (file == QLatin1String("bad-utf8")) {
            // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the
            // text cannot be decoded.
            bytes = "{\"accounts\": [\"\xC3\x28\"]}";
        }
        // For "none" the picker gets no scripted file, yet it must still have been called once.
        if (file != QLatin1String("none")) {
            device.fixture.filePicker().answer(writeFile(file + QStringLiteral(".json"), bytes));
        }
        // Answers are queued before the flow starts, since its dialogs take them as they open.
        for (const QVariant &answer : answers) {
            device.host->answer(answer);
        }

        QVERIFY2(overviewtest::runFlow(device.actions._importAccounts()), "the import did not end");

        QCOMPARE(device.fixture.filePicker().calls(), 1);
        QCOMPARE(device.host->components(), dialogs);
        // A leftover answer would mean that a dialog the row counts on did not ask for it.
        QCOMPARE(device.host->answersLeft(), 0);
        const QStringList shown = device.messages();
        if (message.isEmpty()) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join('|')));
        } else {
            QCOMPARE(shown.size(), 1);
            // 0x2026 is the "…" that marks a message given by its start. chopped(1) removes it
            // before the comparison.
            if (message.endsWith(QChar(0x2026))) {
                QVERIFY2(shown.first().startsWith(message.chopped(1)), qPrintable(shown.first()));
                // There must be a reason after the prefix. The message still counts the "…": a
                // prefix of 60 characters makes a message of 61, so the shown text needs at least
                // 62.
                QVERIFY(shown.first().size() > message.size());
            } else {
                QCOMPARE(shown.first(), message);
            }
        }
        // QCOMPARE wants the same type on both sides, hence the cast from the container's size.
        QCOMPARE(int(device.store().accounts().size()), accounts);
        if (!holidayName.isEmpty()) {
            QCOMPARE(device.entriesOf(holidayName), holidayEntries);
        }
        // The replacement question names both counts.
        const auto &calls = device.host->calls();
        // The replacement question reuses the delete dialog. The 3 is fixed because only demo rows
        // get this far; the file's count differs by row (2 or 0), so the check stops before it.
        for (const auto &call : calls) {
            if (call.kind == app::DialogKind::ConfirmDelete) {
                QCOMPARE(call.properties.value("title").toString(),
                         QStringLiteral("Replace All Accounts?"));
                QVERIFY(call.properties.value("message").toString().startsWith(
                    QStringLiteral("3 accounts on this device will be replaced by the ")));
            }
        }
    }

    // Cancel on the spinner while the file is read or opened: nothing of the
    // device's list changes and the flow says it was cancelled.
    void cancelBeforeAnythingIsWrittenChangesNothing()
    {
        Device device(QStringLiteral("demo"));
        // Without a delay the spinner shows even for a read this quick; otherwise the flow could
        // be over before there was anything to cancel.
        app::setProgressDelayMsForTesting(device.actions, 0);
        device.fixture.filePicker().answer(
            writeFile(QStringLiteral("cancelled.json"), seal(m_twoAccounts).toUtf8()));
        device.host->answer(kPassphrase);
        // Armed before the flow starts, so the first spinner to appear is the one cancelled. That
        // may be before the passphrase is asked for, so answersLeft() is not checked here.
        device.host->cancelNextProgress();

        QVERIFY2(overviewtest::runFlow(device.actions._importAccounts()), "the import did not end");

        QCOMPARE(device.messages(), QStringList{QStringLiteral("Import cancelled")});
        // Checked before first() is called below, which must not be used on an empty list.
        QVERIFY(!device.host->progress().isEmpty());
        QVERIFY(device.host->progress().first().properties.value("cancellable").toBool());
        QCOMPARE(int(device.store().accounts().size()), 3);
        QCOMPARE(device.entriesOf(QStringLiteral("Holiday fund")), 2);
        QVERIFY(!device.host->components().contains(QStringLiteral("ConfirmDeleteDialog")));
    }

    void notJsonShowsThePlainImportsError()
    {
        Device device(QStringLiteral("demo"));
        device.fixture.filePicker().answer(writeFile(QStringLiteral("plain.json"), "[1, 2"));
        QString parseError;
        try {
            // Gives the store the same broken text directly to learn its own error. If nothing
            // were thrown, parseError would stay empty and the startsWith check below would fail.
            ledger::waitForTask(device.store().importAccounts(QStringLiteral("[1, 2")));
        } catch (const ledger::Error &e) {
            parseError = e.message();
        }
        QVERIFY(parseError.startsWith(QStringLiteral("Failed to import accounts: ")));
        QVERIFY(overviewtest::runFlow(device.actions._importAccounts()));
        QCOMPARE(device.messages(),
                 QStringList{QStringLiteral("Failed to import accounts: ") + parseError});
    }

    void confirmationSummary()
    {
        // All 4 list items count as transactions, but only numeric amounts are summed: 10 + 2.5 =
        // 12.50. The string "7" and the bare "x" add nothing and cause no error.
        const Json account = ledger::json::parse(QStringLiteral(
            R"({"name":"Trip","state":{"transactions":[{"amount":10},{"amount":2.5},{"amount":"7"},"x"]}})"));
        QCOMPARE(AccountOverviewPageActions::singleImportSummary(account, QStringLiteral("merge")),
                 QStringLiteral("Import account \"Trip\"?\nTransactions: 4\nTotal amount: 12.50\n\n"
                                "Import mode: merge"));
        // With neither name nor state the summary falls back to a stock name and zeros.
        const Json bare = ledger::json::parse(QStringLiteral(R"({"id":"a"})"));
        QCOMPARE(AccountOverviewPageActions::singleImportSummary(bare, QStringLiteral("add_new")),
                 QStringLiteral("Import account \"Unnamed account\"?\nTransactions: 0\nTotal "
                                "amount: 0.00\n\nImport mode: add_new"));
        // Singular for 1, plural for 0; each of the two counts picks its own form.
        QCOMPARE(AccountOverviewPageActions::replacementQuestion(1, 0),
                 QStringLiteral("1 account on this device will be replaced by the 0 accounts in "
                                "this file"));
        QCOMPARE(AccountOverviewPageActions::replacementQuestion(3, 2),
                 QStringLiteral("3 accounts on this device will be replaced by the 2 accounts in "
                                "this file"));
    }

    void envelopeIsRecognisedByItsThreeKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("envelope");
        // The extra "v" shows that further keys do not matter.
        QTest::newRow("all three") << R"({"salt":"a","iv":"b","ciphertext":"c","v":1})" << true;
        QTest::newRow("no iv") << R"({"salt":"a","ciphertext":"c"})" << false;
        // Holding the three names as list items is not the same as having them as keys.
        QTest::newRow("a list") << R"(["salt","iv","ciphertext"])" << false;
    }
    void envelopeIsRecognisedByItsThreeKeys()
    {
        QFETCH(QString, text);
        QFETCH(bool, envelope);
        QCOMPARE(AccountOverviewPageActions::isEnvelope(ledger::json::parse(text)), envelope);
    }

    void importEndsQuietlyWhenThePageGoes()
    {
        Device device(QStringLiteral("demo"));
        device.fixture.filePicker().answer(
            writeFile(QStringLiteral("two.json"), m_twoAccounts.toUtf8()));
        // Keeps the replacement question open until release(), so the page can be deleted while
        // the flow is waiting on it.
        device.host->holdNext();
        // On the heap, apart from device.actions, so that it can be deleted in mid-flow while the
        // device and its services live on.
        auto *page = new AccountOverviewPageActions(&device.fixture.services());
        bool ended = false;
        // The lambda captures nothing: captures would die with the temporary lambda at the end of
        // this statement, whereas parameters live in the coroutine's frame. QCoro starts a task at
        // once and lets it run on when the returned Task is dropped.
        [](QCoro::Task<void> t, bool &done) -> QCoro::Task<void> {
            co_await std::move(t);
            done = true;
        }(page->_importAccounts(), ended);
        QTRY_VERIFY_WITH_TIMEOUT(device.host->holding(), 5000);
        delete page;
        // The answer is a yes, given after the page is gone. The flow must still end, but without
        // replacing the 3 accounts or showing a message, not even the cancelled one.
        device.host->release(true);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
        QCOMPARE(int(device.store().accounts().size()), 3);
        QVERIFY(device.messages().isEmpty());
    }

#ifdef Q_OS_UNIX
    // The file is read on a worker: a file whose bytes have not come yet (a
    // pipe nobody writes to) leaves this thread free, its spinner showing,
    // until they come; then the import goes on as from any file.
    void readsTheFileOffTheUiThread()
    {
        Device device(QStringLiteral("demo"));
        app::setProgressDelayMsForTesting(device.actions, 0);
        const QString path = m_dir.filePath(QStringLiteral("pipe.json"));
        // Opening a named pipe for reading blocks until a writer opens it, which stands in for a
        // file whose bytes are slow to come.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        device.fixture.filePicker().answer(path);
        device.host->answer(true);

        // The writer end: the bytes when the test says so, or after ten
        // seconds nothing, so that a reader never waits for ever.
        QSemaphore go;
        // Joins in its destructor because a failed check returns from the test early, and
        // destroying a std::thread that is still joinable terminates the program. Declared after
        // go, it is destroyed first, so the thread has finished with the semaphore before that
        // goes away.
        struct Joined
        {
            std::thread thread;
            ~Joined() { thread.join(); }
        } writer{std::thread([&go, path, bytes = m_twoAccounts.toUtf8()] {
            // The path and the bytes are the thread's own copies; go is the one thing it shares
            // with the test.
            if (!go.tryAcquire(1, 10000)) {
                // Ends a reader's wait (it reads an empty file), if there is one.
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                // With O_NONBLOCK the open fails at once if nobody is reading, instead of blocking
                // this thread and the join. If there is a reader, opening and closing gives it end
                // of file.
                if (fd >= 0) {
                    ::close(fd);
                }
                return;
            }
            // This open waits for the reader. The QFile closes at the end of the scope, which
            // tells the reader that the data is complete.
            QFile pipe(path);
            if (pipe.open(QIODevice::WriteOnly)) {
                pipe.write(bytes);
            }
        })};
        // Owned by both the test and the coroutine, so the flag stays valid if a failed check ends
        // the test before the import does.
        auto ended = std::make_shared<bool>(false);
        [](QCoro::Task<void> t, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            co_await std::move(t);
            *done = true;
        }(device.actions._importAccounts(), ended);

        // The wait runs this thread's event loop. A read done on this thread would block it, and
        // the spinner could not be seen before the bytes came.
        QTRY_VERIFY2_WITH_TIMEOUT(!device.host->progress().isEmpty(), "no spinner while reading",
                                  5000);
        QCOMPARE(device.host->progress().first().properties.value("label").toString(),
                 AccountOverviewPageActions::readingLabel);
        // Has to come before go.release(): until then no bytes have been written, so a finished
        // import would not have read the file.
        QVERIFY(!*ended);
        go.release();
        QTRY_VERIFY2_WITH_TIMEOUT(*ended, "the import did not end", 10000);
        QCOMPARE(device.messages(), QStringList{QStringLiteral("Accounts imported successfully")});
        QCOMPARE(int(device.store().accounts().size()), 2);
    }
#endif
};

// Supplies main() with an application object and runs the private slots as tests. The moc include
// below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestOverviewImport)
#include "tst_overview_import.moc"
