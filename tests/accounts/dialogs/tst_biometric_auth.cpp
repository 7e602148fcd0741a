// The biometric unlock dialog's behaviour over a scripted local
// authentication whose answers the test gives when it chooses.
#include "accounts/dialogs/biometric_auth_controller.h"
#include "accounts/services/accounts_services.h"
#include "fixture/screen_fixture.h"
#include "scripted_dialog_host.h"
#include "kit/services/biometric_service.h"
#include "kit/screen/app_services.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"

#include <QSignalSpy>
#include <QTest>
#include <coroutine>

using app::BiometricAuthController;
using plugins::BiometricKind;

namespace {

// Each check waits until answer() is called.
struct HeldLocalAuth final : plugins::LocalAuth
{
    // One check's state, shared by the test and the suspended coroutine. The value is empty until
    // answer() gives one, and the handle is null until the coroutine has suspended.
    struct Pending
    {
        std::optional<bool> value;
        std::coroutine_handle<> handle;
    };
    // Awaits one Pending. A value already present lets the coroutine go on without suspending;
    // otherwise its handle is kept for answer(). await_resume() dereferences the value unchecked,
    // so the value must be set before the handle is resumed.
    struct Wait
    {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return pending->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { pending->handle = h; }
        bool await_resume() const { return *pending->value; }
    };

    QList<BiometricKind> kinds;
    QStringList reasons;
    std::shared_ptr<Pending> pending;

    QCoro::Task<bool> isDeviceSupported() override { co_return true; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return true; }
    QCoro::Task<QList<BiometricKind>> availableBiometrics() override
    {
        co_return QList<BiometricKind>(kinds);
    }
    QCoro::Task<bool> authenticate(QString reason, plugins::AuthenticationOptions) override
    {
        reasons.append(reason);
        // The coroutine keeps its own reference in p, because answer() empties the member before
        // it resumes. A new call replaces the member, so answer() reaches the latest check alone.
        auto p = std::make_shared<Pending>();
        pending = p;
        const bool passed = co_await Wait{p};
        co_return passed;
    }
    // True between the start of a check and its answer; tests use it to prove that a check is
    // really held.
    bool waiting() const { return pending && !pending->value; }
    void answer(bool passed)
    {
        QVERIFY(waiting());
        // The member is emptied before resuming because resume() runs the controller at once,
        // inside this call. After a failed check and "Try Again" the controller calls
        // authenticate() again there, and clearing afterwards would throw away that new check.
        auto p = std::exchange(pending, {});
        p->value = passed;
        // Taking the handle out leaves null behind, so the same coroutine cannot be resumed twice.
        if (auto h = std::exchange(p->handle, {})) {
            h.resume();
        }
    }
};

// The dialog's surroundings with a clock moved by hand. Members are destroyed in reverse order, so
// the services go before the fixture whose providers they point to.
struct Setup
{
    testsupport::ScriptedDialogHost *host = new testsupport::ScriptedDialogHost;
    screens::ScreenFixture fixture;
    std::shared_ptr<HeldLocalAuth> localAuth = std::make_shared<HeldLocalAuth>();
    int servicesMade = 0;
    std::unique_ptr<app::AppServices> services;
    // Reads the fixture while members are being initialised, so it has to stay declared after it.
    QString id = fixture.accountId(QStringLiteral("Private"));

    Setup()
    {
        app::AppServices::Parts parts;
        parts.providers = &fixture.providers();
        parts.dialogs = host;
        parts.clock = fixture.sharedClock();
        services = std::make_unique<app::AppServices>(parts);
        app::AccountsServices::Parts accounts;
        // Captures this, so a Setup must stay where it was built. Each call is counted, and every
        // service made shares the one localAuth that the test answers.
        accounts.biometricServiceFactory = [this] {
            ++servicesMade;
            return std::make_shared<app::BiometricService>(localAuth);
        };
        app::AccountsServices::attach(*services, std::move(accounts));
    }
    // Hands over the services and the account but leaves start() to the test, which can first
    // attach its signal spy or check the state before starting.
    std::unique_ptr<BiometricAuthController> controller()
    {
        auto c = std::make_unique<BiometricAuthController>();
        c->setServices(services.get());
        c->setAccountId(id);
        return c;
    }
    app::ManualScreenClock &clock() { return fixture.clock(); }
};

} // namespace

// The kinds pass through a test data column, which stores values by their meta type. The macro has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<BiometricKind>)

class TestBiometricAuth : public QObject
{
    Q_OBJECT
private slots:
    void firstCheckRunsAfterTheStartDelay()
    {
        Setup s;
        s.localAuth->kinds = {BiometricKind::Fingerprint};
        auto c = s.controller();
        QSignalSpy closes(c.get(), &BiometricAuthController::closeRequested);
        // Before start() the kinds have not been asked for, so the general description stands
        // while the dialog already counts as authenticating.
        QCOMPARE(c->description(), QStringLiteral("Device Authentication"));
        QVERIFY(c->authenticating());
        QVERIFY(!c->colors()->dark());

        c->start();
        c->start(); // once
        QCOMPARE(s.servicesMade, 1);
        // The held authentication answers its queries without suspending, so the description is
        // ready when start() returns, before the clock moves.
        QCOMPARE(c->description(), QStringLiteral("Fingerprint"));
        QCOMPARE(c->iconName(), QStringLiteral("fingerprint"));
        QCOMPARE(c->mainLine(), QStringLiteral("Use Fingerprint to unlock this account"));
        // Both sides of the 100 ms delay: at 99 nothing has been asked, and one more millisecond
        // starts the check.
        s.clock().advance(99);
        QVERIFY(s.localAuth->reasons.isEmpty());
        s.clock().advance(1);
        QCOMPARE(s.localAuth->reasons,
                 QStringList{QStringLiteral("Unlock Private using device authentication")});
        QVERIFY(c->authenticating());

        // The answer resumes the controller synchronously, so the close can be checked on the next
        // line without running the event loop.
        s.localAuth->answer(true);
        QCOMPARE(closes.count(), 1);
        QCOMPARE(closes.at(0).at(0), QVariant(true));
        QVERIFY(s.host->calls().isEmpty());
    }

    void noCheckWhenGoneBeforeTheDelay()
    {
        Setup s;
        auto c = s.controller();
        c->start();
        s.clock().advance(50);
        c.reset();
        // 50 + 100 = 150 ms, well past the 100 ms delay, so a start still pending for the
        // destroyed controller would show up as a reason.
        s.clock().advance(100);
        QVERIFY(s.localAuth->reasons.isEmpty());
    }

    void tryAgainMakesExactlyOneRequest()
    {
        Setup s;
        auto c = s.controller();
        QSignalSpy closes(c.get(), &BiometricAuthController::closeRequested);
        // Both dialog answers are queued beforehand because the failure dialog is asked from
        // inside localAuth->answer(), where the test has no chance to step in.
        s.host->answer(true);  // "Try Again"
        s.host->answer(false); // "Cancel"
        c->start();
        s.clock().advance(100);

        s.localAuth->answer(false);
        // The failure dialog answered "Try Again": one new check at once.
        QCOMPARE(s.host->components(), QStringList{QStringLiteral("AuthFailedDialog")});
        QVERIFY(!s.host->calls().at(0).barrierDismissible);
        // Two reasons now: the first check and the retry, made without moving the clock.
        QCOMPARE(s.localAuth->reasons.size(), 2);
        QVERIFY(c->authenticating());
        QCOMPARE(closes.count(), 0);

        s.localAuth->answer(false);
        QCOMPARE(s.host->components().size(), 2);
        QCOMPARE(s.localAuth->reasons.size(), 2);
        QCOMPARE(closes.count(), 1);
        QCOMPARE(closes.at(0).at(0), QVariant(false));
        QVERIFY(!c->authenticating());
        // One delay of 100 for two checks: the wait belongs to start(), not to a retry.
        QCOMPARE(s.clock().requestedDelays(), QList<int>{100});
    }

    void lateAnswerAfterCancelIsIgnored_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("failed") << false;
        QTest::newRow("passed") << true;
    }
    void lateAnswerAfterCancelIsIgnored()
    {
        QFETCH(bool, answer);
        Setup s;
        auto c = s.controller();
        QSignalSpy closes(c.get(), &BiometricAuthController::closeRequested);
        c->start();
        s.clock().advance(100);
        QVERIFY(s.localAuth->waiting());

        // Cancelling closes with false while the check is still held; the answer given afterwards
        // must add neither a second close nor a failure dialog.
        c->cancel();
        QCOMPARE(closes.count(), 1);
        QCOMPARE(closes.at(0).at(0), QVariant(false));
        s.localAuth->answer(answer);
        QCOMPARE(closes.count(), 1);
        QVERIFY(s.host->calls().isEmpty());

        // Also when the dialog has gone by the time the answer arrives.
        auto other = s.controller();
        other->start();
        s.clock().advance(100);
        // Destroys the controller while its check is suspended, so the answer below resumes a
        // coroutine whose dialog no longer exists.
        other.reset();
        s.localAuth->answer(answer);
        QVERIFY(s.host->calls().isEmpty());
    }

    void descriptionsAndIcons_data()
    {
        QTest::addColumn<QList<BiometricKind>>("kinds");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("icon");
        QTest::newRow("none") << QList<BiometricKind>{} << "Device Authentication"
                              << "lock";
        // Fingerprint is listed first and face still wins, so the order of the list does not
        // decide.
        QTest::newRow("face and finger")
            << QList<BiometricKind>{BiometricKind::Fingerprint, BiometricKind::Face}
            << "Face Unlock"
            << "face";
        QTest::newRow("iris") << QList<BiometricKind>{BiometricKind::Iris} << "Iris Scan"
                              << "remove_red_eye";
        // Strong names no particular sensor, so the text and icon are the same as for an empty
        // list.
        QTest::newRow("strong only")
            << QList<BiometricKind>{BiometricKind::Strong} << "Device Authentication"
            << "lock";
    }
    void descriptionsAndIcons()
    {
        QFETCH(QList<BiometricKind>, kinds);
        QFETCH(QString, description);
        QFETCH(QString, icon);
        Setup s;
        s.localAuth->kinds = kinds;
        auto c = s.controller();
        c->start();
        QCOMPARE(c->description(), description);
        QCOMPARE(c->iconName(), icon);
        // The check runs whatever the description.
        s.clock().advance(100);
        QCOMPARE(s.localAuth->reasons.size(), 1);
    }
};

QTEST_MAIN(TestBiometricAuth)
#include "tst_biometric_auth.moc"
