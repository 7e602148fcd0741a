// The unlock dialog's behaviour: the password check, the delayed close, and
// the recovery PIN path, on the demo ledger with a scripted dialog host.
#include "accounts/dialogs/password_auth_controller.h"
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

#include <QSignalSpy>
#include <QTest>

using app::PasswordAuthController;
using ledger::PasswordUtils;

namespace {

// Each test makes its own, so password and PIN changes don't reach the next one. The tests rely on
// the demo account "Private" having the password "secret" and the PIN "1234".
struct Setup : testsupport::DemoLedger
{
    QString id = fixture.accountId(QStringLiteral("Private"));

    // The controller keeps using the fixture's services, so it must be destroyed before the Setup.
    // The tests ensure this by declaring the Setup first.
    std::unique_ptr<PasswordAuthController> controller()
    {
        auto c = std::make_unique<PasswordAuthController>();
        c->setServices(&fixture.services());
        c->setAccountId(id);
        return c;
    }
    // Changes the salts and leaves the hashes alone, so even the right password or PIN no longer
    // fits them.
    void setSecurity(std::optional<QString> passwordSalt, std::optional<QString> pinSalt)
    {
        ledger::AccountsStore::AccountChanges changes;
        changes.passwordSalt = std::move(passwordSalt);
        changes.pinSalt = std::move(pinSalt);
        ledger::waitForTask(fixture.store().updateAccount(id, changes));
    }
};

} // namespace

class TestPasswordAuth : public QObject
{
    Q_OBJECT
private slots:
    void titleAndPasswordErrors()
    {
        Setup s;
        auto c = s.controller();
        QCOMPARE(c->accountName(), QStringLiteral("Private"));
        QSignalSpy closes(c.get(), &PasswordAuthController::closeRequested);

        // Empty input has its own message and isn't reported as a wrong password.
        c->authenticate(QString());
        QCOMPARE(c->passwordError(), QStringLiteral("Please enter your password"));
        // As typed: no trimming, no case folding; no limit on attempts.
        for (const QString &wrong : {QStringLiteral("secret "), QStringLiteral("Secret"),
                                     QStringLiteral(" secret"), QStringLiteral("nope")}) {
            c->authenticate(wrong);
            QCOMPARE(c->passwordError(), QStringLiteral("Incorrect password"));
            QVERIFY(!c->busy());
        }
        // A wrong password must not start the delayed close that a right one does.
        QCOMPARE(s.fixture.clock().pendingDelays(), 0);
        QCOMPARE(closes.count(), 0);

        c->cancel();
        QCOMPARE(closes.count(), 1);
        // Cancelling closes with false, unlike an unlock (true) or a finished recovery (no value
        // at all).
        QCOMPARE(closes.at(0).at(0), QVariant(false));
    }

    // Time comes from the fixture's clock and moves only when the test advances it, so the delay
    // can be checked to the millisecond.
    void doubleUnlockClosesOnceWithTrue()
    {
        Setup s;
        auto c = s.controller();
        QSignalSpy closes(c.get(), &PasswordAuthController::closeRequested);
        QSignalSpy focus(c.get(), &PasswordAuthController::focusReleased);

        // Success shows at once as busy and as released focus, while the close itself waits.
        c->authenticate(QStringLiteral("secret"));
        QVERIFY(c->busy());
        QVERIFY(c->passwordError().isEmpty());
        QCOMPARE(focus.count(), 1);
        c->authenticate(QStringLiteral("secret"));
        c->forgot(); // disabled while busy
        QCOMPARE(s.host->calls().size(), 0);

        // After 149 ms nothing may have closed; one more reaches the 150 ms delay and closes with
        // true.
        s.fixture.clock().advance(149);
        QCOMPARE(closes.count(), 0);
        s.fixture.clock().advance(1);
        QCOMPARE(closes.count(), 1);
        QCOMPARE(closes.at(0).at(0), QVariant(true));
        // Long enough for a second close to show, had the repeated unlock started one. The list of
        // requested delays, a single 150, confirms that it didn't.
        s.fixture.clock().advance(1000);
        QCOMPARE(closes.count(), 1);
        QCOMPARE(s.fixture.clock().requestedDelays(), QList<int>{150});
    }

    void dialogGoneWithinDelayClosesNothing()
    {
        Setup s;
        auto c = s.controller();
        int closes = 0;
        QObject::connect(c.get(), &PasswordAuthController::closeRequested, this,
                         [&closes] { ++closes; });
        c->authenticate(QStringLiteral("secret"));
        // The controller is destroyed at 100 ms, with 50 ms still to go. Advancing to 200 ms
        // passes the point where it would have closed, and the delay must neither emit nor stay
        // pending.
        s.fixture.clock().advance(100);
        c.reset();
        s.fixture.clock().advance(100);
        QCOMPARE(closes, 0);
        QCOMPARE(s.fixture.clock().pendingDelays(), 0);
    }

    void pinRecoveryWithBlanksResaltsBothHashes()
    {
        Setup s;
        const ledger::Account before = s.account();
        auto c = s.controller();
        QSignalSpy closes(c.get(), &PasswordAuthController::closeRequested);
        // Answers are queued ahead and taken in order by the chooser, the PIN dialog and the new
        // password dialog. The blanks show the difference between the last two: the PIN is
        // trimmed, the password isn't.
        s.host->answer(QStringLiteral("pin"));
        s.host->answer(QStringLiteral(" 1234 "));
        s.host->answer(QStringLiteral(" new pass "));

        // onForgot() is used instead of forgot() because it can be waited for.
        ledger::waitForTask(c->onForgot());

        QCOMPARE(s.host->components(), (QStringList{"RecoverAccountDialog", "RecoveryPinDialog",
                                                    "SetNewPasswordDialog"}));
        QCOMPARE(s.host->calls().at(1).properties.value("accountId").toString(), s.id);
        const ledger::Account after = s.account();
        // The new password as typed.
        QVERIFY(PasswordUtils::verifyPassword(" new pass ", *after.passwordHash(),
                                              *after.passwordSalt()));
        QVERIFY(
            !PasswordUtils::verifyPassword("secret", *after.passwordHash(), *after.passwordSalt()));
        // The same (trimmed) PIN under a new salt.
        QVERIFY(PasswordUtils::verifyPassword("1234", *after.pinHash(), *after.pinSalt()));
        // The PIN itself hasn't changed, yet its salt and hash must, and it may not share a salt
        // with the password.
        QVERIFY(after.pinSalt() != before.pinSalt());
        QVERIFY(after.pinHash() != before.pinHash());
        QVERIFY(after.passwordSalt() != before.passwordSalt());
        QVERIFY(after.passwordSalt() != after.pinSalt());
        QCOMPARE(s.messages(), QStringList{QStringLiteral("Password reset successfully")});
        // Closed without a result: the account stays locked.
        QCOMPARE(closes.count(), 1);
        // An invalid value is neither true nor false, so the caller can't take the reset for an
        // unlock.
        QVERIFY(!closes.at(0).at(0).isValid());
    }

    // Each row stops the recovery one step further on. Cancelling (false) and dismissing (no
    // value) both end it silently; only a wrong PIN is reported.
    void pinRecoveryStops_data()
    {
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("chooser cancelled") << QVariantList{QVariant()} << QStringList();
        QTest::newRow("pin cancelled") << QVariantList{"pin", false} << QStringList();
        QTest::newRow("pin dismissed") << QVariantList{"pin", QVariant()} << QStringList();
        QTest::newRow("wrong pin")
            << QVariantList{"pin", "4321"} << QStringList{QStringLiteral("Invalid PIN")};
        QTest::newRow("new password cancelled")
            << QVariantList{"pin", "1234", false} << QStringList();
    }
    void pinRecoveryStops()
    {
        QFETCH(QVariantList, answers);
        QFETCH(QStringList, messages);
        Setup s;
        const ledger::Account before = s.account();
        auto c = s.controller();
        QSignalSpy closes(c.get(), &PasswordAuthController::closeRequested);
        for (const QVariant &a : answers) {
            s.host->answer(a);
        }
        ledger::waitForTask(c->onForgot());
        QCOMPARE(s.messages(), messages);
        // The unlock dialog stays open after every stop, and the stored password and PIN are as
        // before.
        QCOMPARE(closes.count(), 0);
        QCOMPARE(s.account().passwordHash(), before.passwordHash());
        QCOMPARE(s.account().pinHash(), before.pinHash());
        QCOMPARE(s.account().pinSalt(), before.pinSalt());
    }

    // Salts come from imports and the cloud as any text: a bad one is a
    // failed check in every dialog, never an exception.
    void malformedSaltIsAFailedCheck_data()
    {
        QTest::addColumn<QString>("salt");
        QTest::newRow("not base64") << QStringLiteral("not base64!");
        QTest::newRow("non-ascii") << QStringLiteral("c2FsdA==é");
        QTest::newRow("empty") << QString();
    }
    void malformedSaltIsAFailedCheck()
    {
        QFETCH(QString, salt);
        Setup s;
        // The right password and PIN are entered below, so each failure can come only from the
        // salt.
        s.setSecurity(salt, salt);
        auto c = s.controller();

        c->authenticate(QStringLiteral("secret"));
        QCOMPARE(c->passwordError(), QStringLiteral("Incorrect password"));
        QVERIFY(!c->busy());

        s.host->answer(QStringLiteral("pin"));
        // No third answer is queued: the failed PIN check has to stop the flow before the new
        // password dialog.
        s.host->answer(QStringLiteral("1234"));
        ledger::waitForTask(c->onForgot());
        QCOMPARE(s.messages(), QStringList{QStringLiteral("Invalid PIN")});

        // The new password matches its repeat, so the complaint about the current one stands by
        // itself.
        const auto errors = app::ChangePasswordForm::validate(
            s.account().passwordHash(), s.account().passwordSalt(), QStringLiteral("secret"),
            QStringLiteral("another"), QStringLiteral("another"), QStringLiteral("5678"));
        QCOMPARE(errors.current, QStringLiteral("Current password is incorrect"));
    }

    void missingPinIsInvalid()
    {
        Setup s;
        ledger::AccountsStore::AccountChanges changes;
        // With no PIN stored, even an empty entry must not count as a match.
        changes.clearPin = true;
        ledger::waitForTask(s.fixture.store().updateAccount(s.id, changes));
        auto c = s.controller();
        s.host->answer(QStringLiteral("pin"));
        s.host->answer(QString());
        ledger::waitForTask(c->onForgot());
        QCOMPARE(s.messages(), QStringList{QStringLiteral("Invalid PIN")});
    }

    void newPasswordDialogAnswers()
    {
        Setup s;
        // False and no value both come back as an empty optional; a text comes back unchanged,
        // even one made of blanks.
        s.host->answer(false);
        s.host->answer(QVariant());
        s.host->answer(QStringLiteral("  "));
        auto &host = *s.host;
        QVERIFY(!ledger::waitForTask(PasswordAuthController::showSetNewPasswordDialog(host, s.id)));
        QVERIFY(!ledger::waitForTask(PasswordAuthController::showSetNewPasswordDialog(host, s.id)));
        // No minimum length, no trimming.
        QCOMPARE(ledger::waitForTask(PasswordAuthController::showSetNewPasswordDialog(host, s.id)),
                 std::optional<QString>(QStringLiteral("  ")));

        // The form accepts any non-empty password that equals its repeat exactly: one letter is
        // enough, but "abc" and "abc " differ.
        QVERIFY(!app::NewPasswordForm::accepts(QString(), QString()));
        QVERIFY(!app::NewPasswordForm::accepts(QStringLiteral("abc"), QStringLiteral("abd")));
        QVERIFY(!app::NewPasswordForm::accepts(QStringLiteral("abc"), QStringLiteral("abc ")));
        QVERIFY(app::NewPasswordForm::accepts(QStringLiteral("a"), QStringLiteral("a")));
    }
};

QTEST_MAIN(TestPasswordAuth)
#include "tst_password_auth.moc"
