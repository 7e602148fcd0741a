// The password flows through their real dialogs: set, change and remove a
// password, and reset a forgotten one with the recovery PIN. Fields are
// filled with key events and buttons clicked with the mouse; the stored
// hashes are checked afterwards.
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/password_management.h"
#include "app/app.h"
#include "app_root_support.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/password_utils.h"
#include "qml_flow_support.h"
#include "vellum/app.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using testsupport::button;
using testsupport::click;
using testsupport::input;
using testsupport::typeInto;

// Drives the password flows against one app root that stays up for the whole class, so the tests
// share its store, message history and test clock. Each test starts a flow as a coroutine, answers
// its dialogs in the order they open, waits until ended() sees the flow finished and the host
// empty, and only then reads the stored hashes. Changes to the store carry over from test to test,
// so one test works on "Everyday" and the other on "Private", and neither relies on what the other
// left behind.
class TestLockFlowsQml : public QObject
{
    Q_OBJECT

    testsupport::ShownRoot m_app;

    QQuickItem *dialog(const char *objectName)
    {
        return testsupport::waitForDialog(*m_app.host, QString::fromLatin1(objectName));
    }
    // Looks the account up again on each call and returns a copy, so a check after a flow sees the
    // hashes stored by then. The lookup is dereferenced unchecked: the name must be one the
    // fixture holds.
    ledger::Account account(const char *name)
    {
        return *m_app.fixture->store().byId(m_app.fixture->accountId(QString::fromUtf8(name)));
    }
    static bool passwordIs(const ledger::Account &a, const QString &password)
    {
        // Hash and salt are tested before they are dereferenced, so an account without a password
        // gives false. A salted hash can't be compared with the text itself; it has to be verified
        // with the stored salt.
        return a.passwordHash() && a.passwordSalt() &&
               ledger::PasswordUtils::verifyPassword(password, *a.passwordHash(),
                                                     *a.passwordSalt());
    }
    static bool pinIs(const ledger::Account &a, const QString &pin)
    {
        return a.pinHash() && a.pinSalt() &&
               ledger::PasswordUtils::verifyPassword(pin, *a.pinHash(), *a.pinSalt());
    }
    // The message was shown (they are shown one at a time, in order).
    bool showed(const QString &text)
    {
        // Polls, because a message waiting its turn may appear after the flow has ended. Only the
        // newest entry counts, so asking twice in a row for the same text would pass at once on
        // the old one.
        return testsupport::waitUntil([&] {
            const QStringList history = m_app.fixture->services().messages()->history();
            return !history.isEmpty() && history.last() == text;
        });
    }
    bool ended(const std::shared_ptr<testsupport::RunningFlow> &flow)
    {
        // Both halves are needed: the task may be done while a dialog is still closing, and the
        // next dialog() call or test should start from an empty host.
        return testsupport::waitUntil([&] { return flow->done && m_app.host->openCount() == 0; });
    }
    // Fills the set or change dialog and presses "Update".
    void fillPasswordDialog(QQuickItem *d, const QString &current, const QString &password,
                            const QString &pin)
    {
        // A null string means the dialog has no such field; an empty but non-null one would still
        // be typed.
        if (!current.isNull()) {
            // A failing QVERIFY returns from this helper only, so the calling test carries on and
            // stops at its own next check.
            QVERIFY(typeInto(input(d, "currentPasswordField"), current));
        }
        QVERIFY(typeInto(input(d, "newPasswordField"), password));
        QVERIFY(typeInto(input(d, "confirmPasswordField"), password));
        QVERIFY(typeInto(input(d, "pinField"), pin));
        QVERIFY(click(button(d, "updateButton")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.show(std::make_unique<screens::ScreenFixture>(QStringLiteral("demo"))));
        // The services belong to the fixture, so this has to follow show(). With 1 ms per message
        // the queue drains quickly and showed() soon sees the last one.
        app::setDisplayMsForTesting(*m_app.fixture->services().messages(), 1);
    }
    // QtTest runs this after each test, even one that stopped halfway. A dialog left in the host
    // would keep the next test's ended() from ever seeing a count of 0.
    void cleanup() { QVERIFY2(m_app.closeLeftDialogs(), "a dialog was left open"); }
    void cleanupTestCase() { m_app.release(); }

    void setChangeAndRemoveAPassword()
    {
        const QString id = m_app.fixture->accountId(QStringLiteral("Everyday"));
        app::AppServices &services = m_app.fixture->services();

        // Set: no current password asked.
        auto setting = testsupport::startFlow(
            app::PasswordManagement::setOrChangePassword(services, id, nullptr));
        QQuickItem *d = dialog("changePasswordDialog");
        QVERIFY2(d, "the password dialog did not open within 3 s");
        // Setting and changing open a dialog of the same name; the missing field is what tells
        // them apart.
        QVERIFY(!input(d, "currentPasswordField"));
        // The spaces at both ends are deliberate: the check below verifies the text with them, so
        // a flow that trimmed its input would fail.
        fillPasswordDialog(d, QString(), QStringLiteral(" open sesame "), QStringLiteral("2468"));
        QVERIFY2(ended(setting), "the set flow did not end within 3 s");
        QVERIFY(passwordIs(account("Everyday"), QStringLiteral(" open sesame ")));
        QVERIFY(pinIs(account("Everyday"), QStringLiteral("2468")));
        QVERIFY(showed(QStringLiteral("Password updated successfully")));

        // Change: the current one first.
        auto changing = testsupport::startFlow(
            app::PasswordManagement::setOrChangePassword(services, id, nullptr));
        d = dialog("changePasswordDialog");
        QVERIFY2(d, "the password dialog did not open within 3 s");
        fillPasswordDialog(d, QStringLiteral(" open sesame "), QStringLiteral("new words"),
                           QStringLiteral("1357"));
        QVERIFY2(ended(changing), "the change flow did not end within 3 s");
        QVERIFY(passwordIs(account("Everyday"), QStringLiteral("new words")));
        // The PIN is replaced along with the password: "2468" was stored before, "1357" now.
        QVERIFY(pinIs(account("Everyday"), QStringLiteral("1357")));

        // Remove: the password, a pause, then the red button.
        auto removing =
            testsupport::startFlow(app::PasswordManagement::removePassword(services, id, nullptr));
        d = dialog("removePasswordDialog");
        QVERIFY2(d, "the remove dialog did not open within 3 s");
        QVERIFY(typeInto(input(d, "currentPasswordField"), QStringLiteral("new words")));
        QVERIFY(click(button(d, "continueButton")));
        // The pause runs on the fixture's clock, so the test must see the delay registered before
        // it moves the time; advancing too early could leave the flow waiting.
        QVERIFY2(testsupport::waitUntil([&] { return m_app.fixture->clock().pendingDelays() > 0; }),
                 "the remove flow did not reach its pause within 3 s");
        m_app.fixture->clock().advance(1000);
        d = dialog("confirmDeleteDialog");
        QVERIFY2(d, "the confirmation did not open within 3 s");
        QVERIFY(click(button(d, "deleteButton")));
        QVERIFY2(ended(removing), "the remove flow did not end within 3 s");
        QVERIFY(!account("Everyday").passwordHash());
        // Removing the password clears the recovery PIN as well.
        QVERIFY(!account("Everyday").pinHash());
        QVERIFY(showed(QStringLiteral("Password removed successfully.\nPassword protection is now "
                                      "disabled.\nYou can re-enable it from Settings.")));
    }

    // "Forgot?" in the unlock dialog, the recovery PIN, then a new password.
    void resetWithTheRecoveryPin()
    {
        app::DialogRequest request = app::DialogRequest::forAccount(
            app::DialogKind::PasswordAuth, m_app.fixture->accountId(QStringLiteral("Private")),
            false);
        // Starts as false so that the nullopt compared at the end can only have come from the
        // dialog's result.
        std::optional<bool> unlocked = false;
        // The lambda captures nothing and takes what it needs as parameters. The closure is a
        // temporary that is gone after this statement, while parameters live in the coroutine's
        // frame; the host and the result are references to objects that outlast the flow.
        auto flow = testsupport::startFlow([](app::DialogHost &host, app::DialogRequest r,
                                              std::optional<bool> &out) -> QCoro::Task<void> {
            out = co_await app::askDialog<bool>(host, std::move(r));
        }(*m_app.host, request, unlocked));
        QQuickItem *d = dialog("passwordAuthDialog");
        QVERIFY2(d, "the unlock dialog did not open within 3 s");
        QVERIFY(click(button(d, "forgotButton")));
        d = dialog("recoverAccountDialog");
        QVERIFY2(d, "the recovery choice did not open within 3 s");
        QVERIFY(testsupport::clickNamed(d, QStringLiteral("Use recovery PIN")));
        d = dialog("recoveryPinDialog");
        QVERIFY2(d, "the PIN dialog did not open within 3 s");
        QVERIFY(typeInto(input(d, "pinField"), QStringLiteral("1234")));
        QVERIFY(click(button(d, "verifyButton")));
        d = dialog("setNewPasswordDialog");
        QVERIFY2(d, "the new password dialog did not open within 3 s");
        QVERIFY(typeInto(input(d, "newPasswordField"), QStringLiteral("fresh start")));
        QVERIFY(typeInto(input(d, "confirmPasswordField"), QStringLiteral("fresh start")));
        QVERIFY(click(button(d, "setButton")));
        // The unlock dialog that began the flow must be gone too, since ended() wants no dialog
        // open at all.
        QVERIFY2(ended(flow), "the reset did not end within 3 s");
        // The unlock dialog closes without unlocking; the new password stands.
        QCOMPARE(unlocked, std::nullopt);
        QVERIFY(passwordIs(account("Private"), QStringLiteral("fresh start")));
        // The reset replaces the password alone; the PIN that allowed it still verifies.
        QVERIFY(pinIs(account("Private"), QStringLiteral("1234")));
        QVERIFY(showed(QStringLiteral("Password reset successfully")));
    }
};

QTEST_MAIN(TestLockFlowsQml)
#include "tst_lock_flows_qml.moc"
