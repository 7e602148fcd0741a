// Setting, changing and removing an account's password, on the demo ledger
// with a scripted dialog host.
#include "accounts/dialogs/dialog_answers.h"
#include "accounts/dialogs/password_management.h"
#include "demo_ledger.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/password_utils.h"
#include "ledger/util/wait_for_task.h"
#include "scripted_dialog_host.h"

#include <QTest>

using app::ChangePasswordForm;
using app::PasswordManagement;
using ledger::PasswordUtils;

namespace {

// Checks the password form's rules and the flows that set, change and remove a password, reading
// the stored account back after each run. A Setup gives a test its own ledger and works on the
// account "Private" unless another is named. Answers for the scripted host are queued before run()
// starts a flow, in the order in which the flow opens its dialogs. run() then plays out the waits
// by moving the fixture's clock, and the test looks at the account, the messages and the recorded
// dialog calls.
struct Setup : testsupport::DemoLedger
{
    QString id(const char *name = "Private") const
    {
        return fixture.accountId(QString::fromLatin1(name));
    }
    void update(const char *name, ledger::AccountsStore::AccountChanges changes)
    {
        ledger::waitForTask(fixture.store().updateAccount(id(name), changes));
    }
    void setPassword(const QString &password, bool biometric)
    {
        ledger::AccountsStore::AccountChanges changes;
        changes.passwordSalt = PasswordUtils::generateSalt();
        // The hash is made with the salt set one line earlier, so the two have to go into the same
        // update; a hash saved with another salt would no longer verify.
        changes.passwordHash = PasswordUtils::hashPassword(password, *changes.passwordSalt);
        changes.enableBiometric = biometric;
        update("Private", changes);
    }
    // Runs a flow, completing its waits as they come.
    void run(QCoro::Task<void> flow)
    {
        bool done = false;
        // The flow and the flag are passed as parameters and not captured, because a coroutine
        // keeps its parameters in its own frame, while captures would die with this temporary
        // lambda.
        auto wrapper = [](QCoro::Task<void> f, bool &d) -> QCoro::Task<void> {
            co_await std::move(f);
            d = true;
        }(std::move(flow), done);
        // Each pass moves the clock by 1000 and lets queued events resume the flow. The limit of
        // 50 passes, 50,000 on the clock in total, turns a flow that hangs into a test failure.
        for (int i = 0; i < 50 && !done; ++i) {
            fixture.clock().advance(1000);
            QCoreApplication::processEvents();
        }
        QVERIFY2(done, "the flow did not end");
        ledger::waitForTask(std::move(wrapper));
    }
    static QVariant values(const QString &current, const QString &password, const QString &pin)
    {
        return QVariant::fromValue(app::PasswordChange{current, password, password, pin});
    }
};

} // namespace

class TestPasswordManagement : public QObject
{
    Q_OBJECT
private slots:
    void validationTable_data()
    {
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<QStringList>("typed"); // current, new, confirmation, PIN
        QTest::addColumn<QStringList>("errors");

        const QString none;
        QTest::newRow("first password, all good")
            << false << QStringList{"", "abcd", "abcd", "1357"}
            << QStringList{none, none, none, none};
        QTest::newRow("first password, everything empty")
            << false << QStringList{"", "", "", ""}
            << QStringList{none, "Please enter a new password", none, "Please enter a 4-digit PIN"};
        QTest::newRow("three characters")
            << false << QStringList{"", "abc", "abc", "1357"}
            << QStringList{none, "Password must be at least 4 characters", none, none};
        QTest::newRow("mismatch") << false << QStringList{"", "abcd", "abce", "1357"}
                                  << QStringList{none, none, "New passwords do not match", none};
        QTest::newRow("short pin") << false << QStringList{"", "abcd", "abcd", "135"}
                                   << QStringList{none, none, none, "PIN must be exactly 4 digits"};
        // Four characters long, so the length rule passes and the digit rule has to catch the
        // letter.
        QTest::newRow("letters in pin")
            << false << QStringList{"", "abcd", "abcd", "12a4"}
            << QStringList{none, none, none, "PIN must contain only digits"};
        QTest::newRow("trivial pin")
            << false << QStringList{"", "abcd", "abcd", "0000"}
            << QStringList{none, none, none, "Please choose a less trivial PIN"};
        QTest::newRow("change, current missing")
            << true << QStringList{"", "abcd", "abcd", "1357"}
            << QStringList{"Please enter current password", none, none, none};
        // Differs from the stored "secret" by one trailing blank, which must count: the current
        // password is compared as typed.
        QTest::newRow("change, current wrong")
            << true << QStringList{"secret ", "abcd", "abcd", "1357"}
            << QStringList{"Current password is incorrect", none, none, none};
        // The password has six characters with its blanks and two without, so it would miss the
        // minimum of four if it were trimmed. 9999 is accepted although 0000 is refused as
        // trivial, so four equal digits are not refused as such.
        QTest::newRow("change, all good")
            << true << QStringList{"secret", "  ab  ", "  ab  ", "9999"}
            << QStringList{none, none, none, none};
    }
    void validationTable()
    {
        QFETCH(bool, withPassword);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, errors);
        std::optional<QString> hash;
        std::optional<QString> salt;
        if (withPassword) {
            salt = PasswordUtils::generateSalt();
            hash = PasswordUtils::hashPassword(QStringLiteral("secret"), *salt);
        }
        const auto e =
            ChangePasswordForm::validate(hash, salt, typed[0], typed[1], typed[2], typed[3]);
        QCOMPARE((QStringList{e.current, e.newPassword, e.confirmation, e.pin}), errors);
        // ok() has to agree with the four texts: joined without a separator, they are empty just
        // when no field has an error.
        QCOMPARE(e.ok(), errors.join(QString()).isEmpty());
    }

    void formFollowsTheAccount()
    {
        Setup s;
        ChangePasswordForm form;
        form.setServices(&s.fixture.services());
        form.setAccountId(s.id());
        QVERIFY(form.hasPassword());
        QCOMPARE(form.title(), QStringLiteral("Change Password"));
        QVERIFY(!form.submit("wrong", "abcd", "abcd", "1357"));
        QCOMPARE(form.currentError(), QStringLiteral("Current password is incorrect"));
        QVERIFY(form.submit("secret", "abcd", "abcd", "1357"));
        QVERIFY(form.currentError().isEmpty());

        // The same form object moves to an account without a password, so hasPassword() and the
        // title must be worked out anew and not kept from "Private".
        form.setAccountId(s.id("Everyday"));
        QVERIFY(!form.hasPassword());
        QCOMPARE(form.title(), QStringLiteral("Set Password"));
    }

    void changeStoresAsTypedWithTwoNewSalts()
    {
        Setup s;
        s.setPassword(QStringLiteral("secret"), true);
        const ledger::Account before = s.account();
        s.host->answer(Setup::values("secret", " pass word ", "2468"));
        s.run(PasswordManagement::setOrChangePassword(s.fixture.services(), s.id()));

        QCOMPARE(s.host->components(), QStringList{QStringLiteral("ChangePasswordDialog")});
        QCOMPARE(s.host->calls().at(0).properties.value("accountId").toString(), s.id());
        const ledger::Account after = s.account();
        QVERIFY(PasswordUtils::verifyPassword(" pass word ", *after.passwordHash(),
                                              *after.passwordSalt()));
        // The same text without its outer blanks must fail, which shows that the flow stored the
        // password untrimmed.
        QVERIFY(!PasswordUtils::verifyPassword("pass word", *after.passwordHash(),
                                               *after.passwordSalt()));
        QVERIFY(PasswordUtils::verifyPassword("2468", *after.pinHash(), *after.pinSalt()));
        // A change draws fresh salts for password and PIN, and the two differ from one another as
        // well, so equal inputs would not give equal hashes.
        QVERIFY(after.passwordSalt() != before.passwordSalt());
        QVERIFY(after.pinSalt() != before.pinSalt());
        QVERIFY(after.passwordSalt() != after.pinSalt());
        QVERIFY(after.enableBiometric());
        QCOMPARE(s.messages(), QStringList{QStringLiteral("Password updated successfully")});
    }

    void firstPasswordAndRefusedAnswers()
    {
        Setup s;
        // Cancelled, then an answer that no longer passes the checks.
        s.host->answer(QVariant());
        // Three characters, which the form's own check refuses; the flow has to check the answer
        // again before it stores anything.
        s.host->answer(Setup::values("", "abc", "1357"));
        s.host->answer(Setup::values("", "abcd", "1357"));
        // Uses up the first two answers. A refused run must leave the account without a hash, so
        // the third run still sets a first password.
        for (int i = 0; i < 2; ++i) {
            s.run(PasswordManagement::setOrChangePassword(s.fixture.services(), s.id("Everyday")));
            QVERIFY(!s.account("Everyday").passwordHash());
        }
        s.run(PasswordManagement::setOrChangePassword(s.fixture.services(), s.id("Everyday")));
        const ledger::Account after = s.account("Everyday");
        QVERIFY(after.isLocked());
        QVERIFY(
            PasswordUtils::verifyPassword("abcd", *after.passwordHash(), *after.passwordSalt()));
        // Biometrics stay off for a first password. The three runs leave one message, so the two
        // refused ones said nothing.
        QVERIFY(!after.enableBiometric());
        QCOMPARE(s.messages(), QStringList{QStringLiteral("Password updated successfully")});
    }

    // The password typed for removal is compared with its blanks, so texts that trimming would
    // change or empty must still be accepted.
    void removalClearsAllFourFieldsAndBiometrics_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("secret");
        QTest::newRow("surrounding blanks") << QStringLiteral("  secret  ");
        QTest::newRow("only blanks") << QStringLiteral("   ");
    }
    void removalClearsAllFourFieldsAndBiometrics()
    {
        QFETCH(QString, password);
        Setup s;
        s.setPassword(password, true);
        s.host->answer(password);
        s.host->answer(true); // "Delete"
        s.run(PasswordManagement::removePassword(s.fixture.services(), s.id()));

        QCOMPARE(s.host->components(),
                 (QStringList{"RemovePasswordDialog", "ConfirmDeleteDialog"}));
        const auto &confirm = s.host->calls().at(1).properties;
        QCOMPARE(
            confirm.value("message").toString(),
            QStringLiteral("this will permanently delete password\nprotection  from this account\n"
                           "continue?"));
        QCOMPARE(confirm.value("title").toString(), QStringLiteral("Confirm Delete"));
        // The flow asks the clock for a single wait of 120, which one step of 1000 in run()
        // covers.
        QCOMPARE(s.fixture.clock().requestedDelays(), QList<int>{120});
        const ledger::Account after = s.account();
        // Both hashes and both salts have to go together; the account then no longer counts as
        // locked, and biometrics must not stay on without a password behind them.
        QVERIFY(!after.passwordHash());
        QVERIFY(!after.passwordSalt());
        QVERIFY(!after.pinHash());
        QVERIFY(!after.pinSalt());
        QVERIFY(!after.isLocked());
        QVERIFY(!after.enableBiometric());
        QCOMPARE(s.messages(),
                 QStringList{QStringLiteral(
                     "Password removed successfully.\nPassword protection is now disabled.\n"
                     "You can re-enable it from Settings.")});
    }

    void removalStops_data()
    {
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("dismissed") << QVariantList{QVariant()} << QStringList();
        // A valid variant holding an empty text, unlike the invalid one for a dismissed dialog;
        // both end the flow without a message.
        QTest::newRow("empty") << QVariantList{QString()} << QStringList();
        QTest::newRow("trimmed text of another password")
            << QVariantList{QStringLiteral(" secret")}
            << QStringList{QStringLiteral("Current password is incorrect")};
        QTest::newRow("wrong") << QVariantList{QStringLiteral("nope")}
                               << QStringList{QStringLiteral("Current password is incorrect")};
        QTest::newRow("confirmation cancelled")
            << QVariantList{QStringLiteral("secret"), false} << QStringList();
    }
    void removalStops()
    {
        QFETCH(QVariantList, answers);
        QFETCH(QStringList, messages);
        Setup s;
        const ledger::Account before = s.account();
        for (const QVariant &a : answers) {
            s.host->answer(a);
        }
        s.run(PasswordManagement::removePassword(s.fixture.services(), s.id()));
        QCOMPARE(s.messages(), messages);
        const ledger::Account after = s.account();
        // Hashing again would draw new salts and give other hashes, so equal values show that the
        // stored ones were left alone.
        QCOMPARE(after.passwordHash(), before.passwordHash());
        QCOMPARE(after.pinHash(), before.pinHash());
        QCOMPARE(after.pinSalt(), before.pinSalt());
    }

    void removalWithoutPasswordOrWithGonePageDoesNothing()
    {
        Setup s;
        s.run(PasswordManagement::removePassword(s.fixture.services(), s.id("Everyday")));
        QVERIFY(s.host->calls().isEmpty());

        // The page goes while the confirmation waits: nothing changes.
        auto *page = new QObject;
        s.host->answer(QStringLiteral("secret"));
        // Deletes the page from inside the dialog's answer and still confirms, so the missing page
        // is the one thing that can stop the removal.
        s.host->answerWith([page](const app::DialogRequest &) {
            delete page;
            return QVariant(true);
        });
        s.run(PasswordManagement::removePassword(s.fixture.services(), s.id(), page));
        QVERIFY(s.account().isLocked());
        QVERIFY(s.messages().isEmpty());
    }
};

QTEST_MAIN(TestPasswordManagement)
#include "tst_password_management.moc"
