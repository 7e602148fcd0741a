// The account's settings tab: the daily-reminder switches, the theme
// colours, the switches that go to the store, editing, deleting and the
// single-account export.
#include "accounts/dialogs/dialog_answers.h"
#include "accounts/pages/settings_page_model.h"
#include "accounts/pages/settings_page_model_testing.h"
#include "fixture/export_doubles.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "ledger/records/account_state.h"
#include "ledger/reminders/daily_reminder_flags.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_boxes_testing.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/json.h"
#include "ledger/util/wait_for_task.h"
#include "scripted_dialog_host.h"
#include "work_waits.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

using ledger::BoxRead;
using ledger::DailyReminderFlags;
using ledger::LedgerBoxes;

namespace {

// Members are initialised in the order declared: the host has to exist before the fixture takes
// it, and the model comes last so that it is destroyed first, while the services it was handed are
// still there.
struct Setup
{
    testsupport::ScriptedDialogHost *host = new testsupport::ScriptedDialogHost();
    screens::ScreenFixture fixture{QStringLiteral("demo"), screens::ScreenFixture::defaultNow(),
                                   host};
    std::unique_ptr<app::SettingsPageModel> model;

    // The reminder flags and the export preferences live in appBox, so the box is opened before a
    // test seeds or reads them.
    Setup() { fixture.boxes().openBox(LedgerBoxes::appBox); }
    QString id(const QString &name) const { return fixture.accountId(name); }
    // Builds a page model for the account of that name. A second call replaces the model, so a
    // reference returned by an earlier call must not be used after it.
    app::SettingsPageModel &open(const QString &name)
    {
        model = std::make_unique<app::SettingsPageModel>();
        model->setServices(&fixture.services());
        model->setAccountId(id(name));
        // With no QML engine creating the model, the test makes the call the engine would make
        // once the properties are set. Services and account id therefore go in before it.
        model->componentComplete();
        return *model;
    }
    // Writes the raw stored form of a flag, so that a test can also put a value under the key that
    // is not a boolean. A bool variant becomes a Bool read and everything else text. An invalid
    // variant would be stored as empty text, not left out, which is why callers check isValid()
    // before calling.
    void setFlag(const QString &accountId, const QVariant &value)
    {
        BoxRead read;
        if (value.typeId() == QMetaType::Bool) {
            read.kind = BoxRead::Kind::Bool;
            read.flag = value.toBool();
        } else {
            read = BoxRead::ofText(value.toString());
        }
        ledger::setValueForTesting(fixture.boxes(), LedgerBoxes::appBox,
                                   DailyReminderFlags::keyFor(accountId), read);
    }
    BoxRead flag(const QString &accountId)
    {
        return fixture.boxes().get(LedgerBoxes::appBox, DailyReminderFlags::keyFor(accountId));
    }
    // Dismisses until nothing is showing and then returns the history. Dismissing does not empty
    // the history: cancelWhileSealingWritesNothing calls this twice and expects the same single
    // message both times.
    QStringList messages()
    {
        auto *area = fixture.services().messages();
        while (area->showing()) {
            area->dismiss();
        }
        return area->history();
    }
};

} // namespace

// Every test builds its own Setup, so none depends on the order in which QtTest runs the slots. A
// slot ending in _data supplies the rows for the slot of the same name without that ending.
class TestSettingsPage : public QObject
{
    Q_OBJECT

private slots:
    void readsTheFlagOnFirstShowing_data();
    void readsTheFlagOnFirstShowing();
    void switchingOffWalksTheHeldAccounts_data();
    void switchingOffWalksTheHeldAccounts();
    void deletingForgetsTheFlag();
    void themeOptions();
    void switchesGoToTheStore();
    void editsTheAccount();
    void deletesTheAccount();
    void exportFileNameKeepsHostileIdsInside();
    void exportsThroughTheSheet_data();
    void exportsThroughTheSheet();
    void exportOfAHostileIdStaysInTheFolder();
    void cancelWhileSealingWritesNothing();
};

void TestSettingsPage::readsTheFlagOnFirstShowing_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("scheduled");
    // The invalid variant means that no flag is stored at all. Opening the page must then show the
    // switch on, store a real true and schedule exactly once.
    QTest::newRow("missing: stored true and scheduled") << QVariant() << true << 1;
    QTest::newRow("off") << QVariant(false) << false << 0;
    // Text under the key shows the switch as on, but it is neither replaced by a boolean nor does
    // it schedule anything.
    QTest::newRow("not a boolean: on, left alone") << QVariant(QStringLiteral("yes")) << true << 0;
}

void TestSettingsPage::readsTheFlagOnFirstShowing()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, shown);
    QFETCH(int, scheduled);
    Setup s;
    const QString a = s.id(QStringLiteral("Everyday"));
    if (stored.isValid()) {
        s.setFlag(a, stored);
    }
    auto &model = s.open(QStringLiteral("Everyday"));
    // Nothing is waited for between opening the page and these checks, so reading the flag,
    // storing the default and scheduling must all be done by the time open() returns.
    QCOMPARE(model.dailyReminders(), shown);
    QCOMPARE(s.fixture.reminders().scheduled, scheduled);
    const BoxRead after = s.flag(a);
    // The stored value is checked for the missing flag, which must now be a boolean true, and for
    // the text, which must still be text. The kind is compared before the flag because the flag
    // has a meaning just for a Bool read.
    if (!stored.isValid()) {
        QCOMPARE(after.kind, BoxRead::Kind::Bool);
        QVERIFY(after.flag);
    } else if (stored.typeId() != QMetaType::Bool) {
        QCOMPARE(after.kind, BoxRead::Kind::Text);
    }
}

void TestSettingsPage::switchingOffWalksTheHeldAccounts_data()
{
    QTest::addColumn<QVariant>("other");      // the other account's flag
    QTest::addColumn<QVariant>("leftBehind"); // a deleted account's flag
    // The last call the reminders must have received once Everyday is switched off: "schedule"
    // while another held account still has a stored true, otherwise "cancel".
    QTest::addColumn<QString>("expected");
    QTest::newRow("other on") << QVariant(true) << QVariant() << QString("schedule");
    QTest::newRow("other off") << QVariant(false) << QVariant() << QString("cancel");
    // Here a missing flag counts as off, although opening that account's own page would show it as
    // on and store true.
    QTest::newRow("other missing") << QVariant() << QVariant() << QString("cancel");
    QTest::newRow("other not a boolean")
        << QVariant(QStringLiteral("on")) << QVariant() << QString("cancel");
    // The true belongs to an id the store does not hold. The walk goes over the accounts, not over
    // the stored keys, so a leftover key cannot keep the reminder alive.
    QTest::newRow("stale flag of a deleted account")
        << QVariant(false) << QVariant(true) << QString("cancel");
}

void TestSettingsPage::switchingOffWalksTheHeldAccounts()
{
    QFETCH(QVariant, other);
    QFETCH(QVariant, leftBehind);
    QFETCH(QString, expected);
    Setup s;
    const QString a = s.id(QStringLiteral("Everyday"));
    const QString b = s.id(QStringLiteral("Holiday fund"));
    s.setFlag(a, true);
    if (other.isValid()) {
        s.setFlag(b, other);
    }
    if (leftBehind.isValid()) {
        s.setFlag(QStringLiteral("gone-account"), leftBehind);
    }
    auto &model = s.open(QStringLiteral("Everyday"));
    // Switching is a task, so the flag and the reminder calls are compared after it has ended.
    ledger::waitForTask(model.dailyRemindersFlow(false));
    QVERIFY(!model.dailyReminders());
    QCOMPARE(s.flag(a).kind, BoxRead::Kind::Bool);
    QVERIFY(!s.flag(a).flag);
    QCOMPARE(s.fixture.reminders().last, expected);

    // Switching on again must schedule in every row, whatever the other account's flag says.
    ledger::waitForTask(model.dailyRemindersFlow(true));
    QCOMPARE(s.fixture.reminders().last, QStringLiteral("schedule"));
    QVERIFY(s.flag(a).flag);
}

void TestSettingsPage::deletingForgetsTheFlag()
{
    Setup s;
    const QString b = s.id(QStringLiteral("Holiday fund"));
    s.setFlag(b, true);
    // The deletion goes straight to the store with no settings page open, so forgetting the flag
    // cannot depend on the page. The key must be absent afterwards, not merely false.
    ledger::waitForTask(s.fixture.store().deleteAccount(b));
    QCOMPARE(s.flag(b).kind, BoxRead::Kind::Absent);
}

void TestSettingsPage::themeOptions()
{
    const auto &all = app::SettingsPageModel::seedOptions();
    QCOMPARE(all.size(), 20);
    QCOMPARE(all.first().label, QStringLiteral("Teal"));
    QCOMPARE(all.first().argb, ledger::AccountState::defaultSeedColor);

    // A seed of none of the options: Teal shown first and selected.
    const auto foreign = app::SettingsPageModel::themeOptionsFor(0xFF123456);
    // Still 20 options: a colour that matches none of them is not added as an entry of its own.
    QCOMPARE(foreign.size(), 20);
    QCOMPARE(foreign.first().label, QStringLiteral("Teal"));
    // The selected one first, each listed once.
    const auto indigo = app::SettingsPageModel::themeOptionsFor(0xFF3F51B5);
    QCOMPARE(indigo.first().label, QStringLiteral("Indigo"));
    // Moving Indigo to the front shifts Teal to the second place; it is not swapped into the place
    // Indigo had.
    QCOMPARE(indigo.at(1).label, QStringLiteral("Teal"));
    QSet<quint32> seen;
    for (const auto &option : indigo) {
        seen.insert(option.argb);
    }
    QCOMPARE(seen.size(), 20);

    Setup s;
    auto &model = s.open(QStringLiteral("Everyday"));
    auto &state = s.fixture.providers().accountState(s.id(QStringLiteral("Everyday")));
    // The seed is changed in the account's state after the page was opened, so the label has to
    // follow the state and not a value read at opening.
    state.setSeedColor(0xFF123456);
    QCOMPARE(model.selectedThemeLabel(), QStringLiteral("Teal"));
    QCOMPARE(state.seedColor(), 0xFF123456u); // nothing stored until a pick
    // As the seed matches no option, Teal stands at index 0 and index 3 is the third option after
    // it.
    model.chooseTheme(3);                     // Orange: the options after Teal
    QCOMPARE(s.fixture.providers().accountState(s.id("Everyday")).seedColor(), 0xFFFF9800u);
    QCOMPARE(model.selectedThemeLabel(), QStringLiteral("Orange"));
    model.setDarkMode(true);
    QVERIFY(s.fixture.providers().accountState(s.id("Everyday")).isDarkMode());
    QVERIFY(model.colors()->dark());
}

void TestSettingsPage::switchesGoToTheStore()
{
    Setup s;
    auto &everyday = s.open(QStringLiteral("Everyday"));
    QVERIFY(!everyday.hasPassword());
    // The first argument is background processing and the second is biometric unlock. Passing
    // false for both turns off the background switch, which the store and the page must both show.
    ledger::waitForTask(everyday.updateFlow(false, false));
    QVERIFY(!s.fixture.store().byId(s.id("Everyday"))->enableBackgroundProcessing());
    QVERIFY(!everyday.backgroundProcessing());
    // Without a password the biometric switch does nothing.
    everyday.setBiometric(true);
    QVERIFY(!s.fixture.store().byId(s.id("Everyday"))->enableBiometric());

    // Opening the second account destroys the first model, so "everyday" must not be touched from
    // here on.
    auto &locked = s.open(QStringLiteral("Private"));
    QVERIFY(locked.hasPassword());
    // The starting value is read instead of assumed, so the check holds whichever way the demo
    // account begins: the flow asks for the opposite and both sides must report it.
    const bool before = locked.biometricEnabled();
    ledger::waitForTask(locked.updateFlow(true, !before));
    QCOMPARE(s.fixture.store().byId(s.id("Private"))->enableBiometric(), !before);
    QCOMPARE(locked.biometricEnabled(), !before);
}

void TestSettingsPage::editsTheAccount()
{
    Setup s;
    auto &model = s.open(QStringLiteral("Everyday"));
    // Answers are queued and handed out in the order the dialogs open. An invalid variant stands
    // for a dialog closed without an answer.
    s.host->answer(QVariant()); // dismissed
    ledger::waitForTask(model.editFlow());
    QCOMPARE(s.fixture.store().byId(s.id("Everyday"))->name(), QStringLiteral("Everyday"));

    // The spaces around the name are deliberate: "  Daily  " must reach the store as "Daily".
    s.host->answer(app::AccountDetails{"  Daily  ", "EUR"});
    ledger::waitForTask(model.editFlow());
    const auto account = s.fixture.store().byId(s.id("Everyday"));
    QCOMPARE(account->name(), QStringLiteral("Daily"));
    QCOMPARE(account->currency(), QStringLiteral("EUR"));
    // The dialog opened twice, once for the dismissed run and once for the answered one.
    QCOMPARE(s.host->components(), QStringList(2, QStringLiteral("EditAccountDialog")));
    // Entry 1 is the second dialog. It was opened before the new values were saved, so it must
    // have been filled with the old currency, USD, and not with EUR.
    QCOMPARE(s.host->calls().at(1).properties.value("currency").toString(), QStringLiteral("USD"));
    // Two runs but one message: the dismissed dialog says nothing.
    QCOMPARE(s.messages(), QStringList{QStringLiteral("Account updated successfully")});
}

void TestSettingsPage::deletesTheAccount()
{
    Setup s;
    const QString id = s.id(QStringLiteral("Holiday fund"));
    auto &model = s.open(QStringLiteral("Holiday fund"));
    // Gives the navigator a page to leave, so that the return to depth 1 after the deletion can be
    // seen.
    s.fixture.services().navigator()->push({QStringLiteral("AccountShell"), {}, {}});
    // A plain false is the refusal in the confirmation dialog; the account must survive it.
    s.host->answer(false);
    ledger::waitForTask(model.deleteFlow());
    QVERIFY(s.fixture.store().byId(id).has_value());

    s.host->answer(true);
    ledger::waitForTask(model.deleteFlow());
    // Both results are polled for up to two seconds, since the end of the flow is not taken to
    // mean that the account is gone and the page has been left.
    QTRY_VERIFY_WITH_TIMEOUT(!s.fixture.store().byId(id).has_value(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(s.fixture.services().navigator()->depth(), 1, 2000);
    QCOMPARE(
        s.host->calls().at(1).properties.value("message").toString(),
        QStringLiteral("this will permanently delete this account\nand all its data.\nContinue?"));
    QCOMPARE(s.messages(), QStringList{QStringLiteral("Account deleted successfully")});
}

void TestSettingsPage::exportFileNameKeepsHostileIdsInside()
{
    // The name is built as name, id and "export" joined by underscores. The colon turns into an
    // underscore while the space stays.
    QCOMPARE(app::SettingsPageModel::singleAccountFileName("Home: Rent", "1700000000000"),
             QStringLiteral("Home_ Rent_1700000000000_export.json"));
    // A name of blanks alone falls back to "Account", so the file name never starts with an empty
    // part.
    QCOMPARE(app::SettingsPageModel::singleAccountFileName("  ", "abc-1"),
             QStringLiteral("Account_abc-1_export.json"));
    // With neither a separator nor ".." left in it, the name stays a single path component when it
    // is joined to a folder.
    const QString hostile = app::SettingsPageModel::singleAccountFileName("A", "..\\../x/y");
    QVERIFY(!hostile.contains('/'));
    QVERIFY(!hostile.contains('\\'));
    QVERIFY(!hostile.contains(".."));
}

void TestSettingsPage::exportsThroughTheSheet_data()
{
    QTest::addColumn<QString>("preference"); // stored "export_preference" ("" none)
    QTest::addColumn<bool>("location");      // a stored "export_location"
    QTest::addColumn<QVariant>("sheet");     // the sheet's answer (none: not asked)
    QTest::addColumn<QString>("written");    // relative to the fixture folder
    // An "@" in the message marks a path relative to the fixture folder, which is a different
    // folder on each run; the test replaces it with the full native path.
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("shares");

    // The share is attempted and then fails, so this message goes with a share count of 1 and no
    // written file.
    const QString linuxShare =
        QStringLiteral("Failed to export account: Sharing is not available on this desktop; "
                       "save the file to a folder instead");
    QTest::newRow("ask, downloads")
        << QString("") << false << QVariant("downloads") << QString("downloads/Ledgerwick")
        << QString("Exported to: @downloads/Ledgerwick") << 0;
    QTest::newRow("ask, cancelled")
        << QString("") << false << QVariant() << QString("") << QString("Export cancelled") << 0;
    QTest::newRow("ask, share on Linux")
        << QString("ask") << false << QVariant("share") << QString("") << linuxShare << 1;
    // The preference names a saved folder but none is stored, so the flow falls back to asking
    // with the sheet.
    QTest::newRow("saved location without one asks")
        << QString("saved_location") << false << QVariant("downloads")
        << QString("downloads/Ledgerwick") << QString("Exported to: @downloads/Ledgerwick") << 0;
    QTest::newRow("saved location") << QString("saved_location") << true << QVariant()
                                    << QString("saved") << QString("Exported to: @saved") << 0;
    // The passphrase is still asked for first, but then there is no sheet, no message and no
    // share.
    QTest::newRow("unknown preference ends silently")
        << QString("cloud") << false << QVariant() << QString("") << QString("") << 0;
}

void TestSettingsPage::exportsThroughTheSheet()
{
    QFETCH(QString, preference);
    QFETCH(bool, location);
    QFETCH(QVariant, sheet);
    QFETCH(QString, written);
    QFETCH(QString, message);
    QFETCH(int, shares);

    Setup s;
    const QDir root(s.fixture.folder());
    auto &boxes = s.fixture.boxes();
    if (!preference.isEmpty()) {
        boxes.put(LedgerBoxes::appBox, QStringLiteral("export_preference"), preference);
    }
    if (location) {
        QVERIFY(root.mkpath(QStringLiteral("saved")));
        boxes.put(LedgerBoxes::appBox, QStringLiteral("export_location"),
                  root.filePath(QStringLiteral("saved")));
    }
    auto &model = s.open(QStringLiteral("Everyday"));
    s.host->answer(QStringLiteral("secret words"));
    // An invalid sheet value has two meanings in the rows: the sheet was cancelled, or it never
    // opens. The preference tells them apart. For "ask, cancelled" the invalid answer must be
    // queued, while "saved location" and "cloud" queue nothing after the passphrase.
    if (sheet.isValid() || (preference.isEmpty() || preference == "ask" ||
                            (preference == "saved_location" && !location))) {
        s.host->answer(sheet);
    }
    ledger::waitForTask(model.exportFlow());

    QCOMPARE(s.host->components().first(), QStringLiteral("PassphraseDialog"));
    // The expected name comes from the page's own helper, so this test covers where the file lands
    // and what it holds, while the form of the name is checked in
    // exportFileNameKeepsHostileIdsInside.
    const QString fileName = app::SettingsPageModel::singleAccountFileName(
        QStringLiteral("Everyday"), s.id(QStringLiteral("Everyday")));
    if (!written.isEmpty()) {
        QFile file(root.filePath(written + QLatin1Char('/') + fileName));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString text = QString::fromUtf8(file.readAll());
        // It opens with the passphrase as this one account.
        const QString plain = ledger::waitForTask(
            ledger::CryptoUtils::decryptFromEnvelopeAsync(text, QStringLiteral("secret words")));
        const ledger::Json doc = ledger::json::parse(plain);
        // The empty default makes a missing "exportScope" fail the comparison instead of throwing.
        QCOMPARE(QString::fromStdString(doc.value("exportScope", std::string())),
                 QStringLiteral("single"));
        QVERIFY(plain.contains(s.id(QStringLiteral("Everyday"))));
    }
    QString expected = message;
    // For example "Exported to: @saved" keeps the 13 characters before the "@" and gets the native
    // path of the "saved" folder after them. A message without "@" stays as it is.
    if (const qsizetype at = expected.indexOf('@'); at >= 0) {
        expected =
            expected.left(at) + QDir::toNativeSeparators(root.filePath(expected.mid(at + 1)));
    }
    // An empty expectation means no message at all, not one message with empty text.
    QCOMPARE(s.messages(), expected.isEmpty() ? QStringList() : QStringList{expected});
    QCOMPARE(s.fixture.share().calls().size(), shares);
    if (shares > 0) {
        QCOMPARE(s.fixture.share().calls().first().text,
                 QStringLiteral("Encrypted export: Everyday"));
    }
}

// The account is sealed on a worker behind a spinner with Cancel; a cancel
// before the sealing ends writes and shares nothing.
void TestSettingsPage::cancelWhileSealingWritesNothing()
{
    Setup s;
    s.fixture.boxes().put(LedgerBoxes::appBox, QStringLiteral("export_preference"),
                          QStringLiteral("downloads"));
    // The gate and the thread record are shared pointers because the sealer runs on a worker,
    // which may still be using them if a failed check makes this function return early.
    auto gate = std::make_shared<QSemaphore>();
    auto sealedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
    // The sealer notes its thread first and then blocks, so the test can see that sealing has
    // begun while it is held up. The wait ends after ten seconds at the latest, so a test that
    // never opens the gate does not leave the worker stuck. Then it seals for real.
    s.fixture.store().setExportSealer(
        [gate, sealedOn](const QByteArray &plain, const QString &pass) {
            *sealedOn = QThread::currentThread();
            gate->tryAcquire(1, 10000);
            return ledger::CryptoUtils::sealToEnvelope(plain, pass);
        });
    auto &model = s.open(QStringLiteral("Everyday"));
    // Without a delay the spinner opens at once, which the cancel needs, as it acts on the next
    // progress dialog.
    app::setProgressDelayMsForTesting(model, 0);
    s.host->answer(QStringLiteral("secret words"));
    // The cancel is set up beforehand because the wait on the flow below leaves no chance to press
    // it.
    s.host->cancelNextProgress();

    ledger::waitForTask(model.exportFlow());
    QCOMPARE(s.messages(), QStringList{QStringLiteral("Export cancelled")});
    QCOMPARE(s.host->progress().size(), 1);
    QVERIFY(s.host->progress().first().properties.value("cancellable").toBool());
    // Polled, because the cancelled flow may end before the worker has got as far as the sealer.
    QTRY_VERIFY_WITH_TIMEOUT(sealedOn->load() != nullptr, 10000);
    QVERIFY(sealedOn->load() != QThread::currentThread());
    // The gate opens after the cancel, so the sealing finishes late and delivers a result nobody
    // wants. The checks for files and shares must follow workersEnded(), or they would pass merely
    // because the worker was not done yet.
    gate->release();
    QVERIFY2(testsupport::workersEnded(), "the sealing did not end");
    QVERIFY(!QFileInfo::exists(
        QDir(s.fixture.folder()).filePath(QStringLiteral("downloads/Ledgerwick"))));
    QVERIFY(s.fixture.share().calls().isEmpty());
    // The late end of the sealing must not add a second message.
    QCOMPARE(s.messages(), QStringList{QStringLiteral("Export cancelled")});
}

void TestSettingsPage::exportOfAHostileIdStaysInTheFolder()
{
    Setup s;
    const QString id = s.id(QStringLiteral("Everyday"));
    const QString hostile = QStringLiteral("../../escaped");
    // An id from an imported file may be any text.
    QString plain = s.fixture.store().exportAccounts();
    // Replaces the id throughout the exported text, so that each mention of the account inside it
    // changes together and the import still fits.
    plain.replace(id, hostile);
    ledger::waitForTask(s.fixture.store().importAccounts(plain));
    QVERIFY(s.fixture.store().byId(hostile).has_value());

    // Setup::open() looks an account up by its name, so this model is put together by hand with
    // the imported id.
    s.model = std::make_unique<app::SettingsPageModel>();
    s.model->setServices(&s.fixture.services());
    s.model->setAccountId(hostile);
    s.host->answer(QStringLiteral("secret words"));
    s.host->answer(QStringLiteral("downloads"));
    ledger::waitForTask(s.model->exportFlow());

    const QDir folder(s.fixture.folder() + QStringLiteral("/downloads/Ledgerwick"));
    // The id "../../escaped" shrinks to "_escaped", and with "Everyday_" before it and
    // "_export.json" after it the name gets its double underscore. It must be the one file in the
    // folder.
    QCOMPARE(folder.entryList(QDir::Files),
             QStringList{QStringLiteral("Everyday__escaped_export.json")});
    // From downloads/Ledgerwick, two levels up is the fixture folder and one level up is
    // downloads. Neither may have received the file.
    QVERIFY(!QFile::exists(s.fixture.folder() + QStringLiteral("/escaped_export.json")));
    QVERIFY(
        !QFileInfo::exists(s.fixture.folder() + QStringLiteral("/downloads/escaped_export.json")));
}

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
