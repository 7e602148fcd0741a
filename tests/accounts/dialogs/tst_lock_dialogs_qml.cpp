// The lock dialogs as QML on the real dialog host: what they close with.
#include "accounts/dialogs/dialog_answers.h"
#include "accounts/dialogs/dialog_kind.h"
#include "app/app.h"
#include "app_root_support.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "quick_test_support.h"
#include "vellum/app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// What one dialog closed with, shared by the test and the coroutine that waits on the host.
// answers stays 0 while the dialog is open, so a test can tell "still open" from "closed with an
// empty value", which result alone cannot show.
struct Opened
{
    int answers = 0;
    QVariant result;
};

// out is taken by value, so the coroutine frame keeps its own share and may still write to it
// after a failed check has ended the test. host is a plain pointer and has to outlive the wait.
QCoro::Task<void> openAndKeep(app::DialogHost *host, app::DialogRequest request,
                              std::shared_ptr<Opened> out)
{
    const QVariant result = co_await host->open(std::move(request));
    ++out->answers;
    out->result = result;
}

} // namespace

class TestLockDialogsQml : public QObject
{
    Q_OBJECT

    testsupport::ShownRoot m_app;

    // Starts the dialog and returns without waiting for it to appear. The caller waits for
    // topDialog() before it looks anything up, and reads the answer from the returned object.
    std::shared_ptr<Opened> open(app::DialogKind kind, const QString &accountId)
    {
        auto out = std::make_shared<Opened>();
        app::DialogRequest request;
        request.kind = kind;
        request.properties.insert(QStringLiteral("accountId"), accountId);
        app::startFlow(openAndKeep(m_app.host, request, out));
        return out;
    }
    // Looks up in two steps because the inputs share the inner name "field": first the named
    // wrapper in the top dialog, then the field inside it. Gives null if the wrapper is missing.
    QQuickItem *field(const char *name)
    {
        QQuickItem *wrapper =
            testsupport::findItem(m_app.host->topDialog(), QString::fromLatin1(name));
        return wrapper ? testsupport::findItem(wrapper, QStringLiteral("field")) : nullptr;
    }

private slots:
    // One root serves all the tests here, so a dialog left open by one test could be taken for its
    // own by the next.
    void initTestCase()
    {
        QVERIFY(m_app.show(std::make_unique<screens::ScreenFixture>(QStringLiteral("demo"))));
    }
    void cleanupTestCase() { m_app.release(); }

    void unlockClosesOnceWithTrueAfterTheDelay()
    {
        const QString id = m_app.fixture->accountId(QStringLiteral("Private"));
        auto opened = open(app::DialogKind::PasswordAuth, id);
        QTRY_VERIFY_WITH_TIMEOUT(m_app.host->topDialog(), 2000);
        QQuickItem *dialog = m_app.host->topDialog();
        QQuickItem *password = field("passwordField");
        QVERIFY(password);

        password->setProperty("text", QStringLiteral("wrong"));
        QMetaObject::invokeMethod(dialog, "unlock");
        QQuickItem *error = testsupport::findItem(dialog, QStringLiteral("fieldError"));
        QCOMPARE(error->property("text").toString(), QStringLiteral("Incorrect password"));

        password->setProperty("text", QStringLiteral("secret"));
        QMetaObject::invokeMethod(dialog, "unlock");
        // A second call in the same turn stands for a double press. The first has already disabled
        // the button and started the delay, and the dialog must still answer once.
        QMetaObject::invokeMethod(dialog, "unlock");
        QVERIFY(!testsupport::findItem(dialog, QStringLiteral("unlockButton"))
                     ->property("enabled")
                     .toBool());
        QCOMPARE(opened->answers, 0);
        // The fixture's clock moves when the test advances it, so the answer cannot slip in before
        // this line. 150 ms are enough for the close, and the answer has arrived when advance()
        // returns.
        m_app.fixture->clock().advance(150);
        QCOMPARE(opened->answers, 1);
        QCOMPARE(opened->result, QVariant(true));
        m_app.fixture->clock().advance(1000);
        QCOMPARE(opened->answers, 1);
    }

    void newPasswordDialogNeedsTwoEqualTexts()
    {
        auto opened = open(app::DialogKind::SetNewPassword,
                           m_app.fixture->accountId(QStringLiteral("Private")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app.host->topDialog(), 2000);
        QQuickItem *dialog = m_app.host->topDialog();
        // The two texts differ by one trailing space. The dialog must compare them untrimmed, so "
        // a " against " a" keeps it open.
        field("newPasswordField")->setProperty("text", QStringLiteral(" a "));
        field("confirmPasswordField")->setProperty("text", QStringLiteral(" a"));
        QMetaObject::invokeMethod(dialog, "submit");
        // Gives a wrongly accepted submit time to close the dialog; without it the count of 0
        // would prove little.
        testsupport::spin();
        QCOMPARE(opened->answers, 0);
        field("confirmPasswordField")->setProperty("text", QStringLiteral(" a "));
        QMetaObject::invokeMethod(dialog, "submit");
        QTRY_COMPARE_WITH_TIMEOUT(opened->answers, 1, 2000);
        QCOMPARE(opened->result, QVariant(QStringLiteral(" a ")));
    }

    void changeDialogClosesWithItsTextsOnlyWhenValid()
    {
        auto opened = open(app::DialogKind::ChangePassword,
                           m_app.fixture->accountId(QStringLiteral("Private")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app.host->topDialog(), 2000);
        QQuickItem *dialog = m_app.host->topDialog();
        QVERIFY(testsupport::findItem(dialog, QStringLiteral("currentPasswordField"))->isVisible());
        QMetaObject::invokeMethod(dialog, "update");
        testsupport::spin();
        QCOMPARE(opened->answers, 0);
        // Letters never reach the PIN field.
        QQuickItem *pin = field("pinField");
        // The digits are typed as key events, which go to the focused item; setting the text
        // property would not show what typing lets through. Of the six keys, a and b are dropped
        // and 1234 remains.
        pin->forceActiveFocus();
        for (const char key : {'1', 'a', '2', 'b', '3', '4'}) {
            QTest::keyClick(pin->window(), key);
        }
        QCOMPARE(pin->property("text").toString(), QStringLiteral("1234"));

        field("currentPasswordField")->setProperty("text", QStringLiteral("secret"));
        field("newPasswordField")->setProperty("text", QStringLiteral(" new "));
        field("confirmPasswordField")->setProperty("text", QStringLiteral(" new "));
        QMetaObject::invokeMethod(dialog, "update");
        QTRY_COMPARE_WITH_TIMEOUT(opened->answers, 1, 2000);
        // Checked before value(), which returns a default-built PasswordChange for a result of
        // another type.
        QCOMPARE(opened->result.metaType(), QMetaType::fromType<app::PasswordChange>());
        const auto values = opened->result.value<app::PasswordChange>();
        QCOMPARE(values.current, QStringLiteral("secret"));
        QCOMPARE(values.newPassword, QStringLiteral(" new "));
        QCOMPARE(values.confirmation, QStringLiteral(" new "));
        QCOMPARE(values.pin, QStringLiteral("1234"));
    }

    void removeDialogClosesWithTheTextAsTyped()
    {
        auto opened = open(app::DialogKind::RemovePassword,
                           m_app.fixture->accountId(QStringLiteral("Private")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app.host->topDialog(), 2000);
        field("currentPasswordField")->setProperty("text", QStringLiteral("  secret  "));
        // clicked is a signal of the button, so invoking it emits it and runs the dialog's own
        // handler, as a press would.
        QMetaObject::invokeMethod(
            testsupport::findItem(m_app.host->topDialog(), QStringLiteral("continueButton")),
            "clicked");
        QTRY_COMPARE_WITH_TIMEOUT(opened->answers, 1, 2000);
        QCOMPARE(opened->result, QVariant(QStringLiteral("  secret  ")));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for
// Q_OBJECT to link.
QTEST_MAIN(TestLockDialogsQml)
#include "tst_lock_dialogs_qml.moc"
