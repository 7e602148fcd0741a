// The device check over a scripted local-authentication service.
#include "biometric_service.h"
#include "ledger/util/wait_for_task.h"
#include "vellum/messenger.h"

#include <QTest>
#include <functional>
#include <optional>

using app::BiometricService;
using plugins::BiometricKind;

namespace {

// Waits for the task and returns its value. Exceptions pass through, so a platform error that the
// service failed to absorb would surface in the test.
template<typename T> T run(QCoro::Task<T> task)
{
    return ledger::waitForTask(std::move(task));
}

// A test fills in the fields, hands the object to BiometricService and keeps its own shared
// pointer, through which it later reads how often and with which options authenticate() was
// called.
struct ScriptedAuth : plugins::LocalAuth
{
    bool supported = false;
    bool canCheck = false;
    QList<BiometricKind> kinds;
    // Only the query for the kinds fails; the other two still answer, so the error can strike
    // after canCheckBiometrics() has said yes.
    bool platformErrorOnKinds = false;
    // Answers of the authenticate calls in turn; none: the call fails.
    QList<std::optional<bool>> answers;
    QList<QPair<QString, plugins::AuthenticationOptions>> calls;

    QCoro::Task<bool> isDeviceSupported() override { co_return supported; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return canCheck; }
    QCoro::Task<QList<BiometricKind>> availableBiometrics() override
    {
        if (platformErrorOnKinds) {
            throw vellum::PlatformException("NotAvailable", "no sensor");
        }
        co_return QList<BiometricKind>(kinds); // a copy: the member stays
    }
    QCoro::Task<bool> authenticate(QString reason, plugins::AuthenticationOptions options) override
    {
        // Logged before the answer is looked up, so attempts that end in an exception count as
        // well.
        calls.append({reason, options});
        // Each call uses up one answer, and an empty list acts like nullopt. With {nullopt,
        // nullopt, true} the first two calls throw and the third passes.
        const std::optional<bool> answer = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        if (!answer) {
            throw vellum::PlatformException("InvalidOptions", "unknown option");
        }
        co_return *answer;
    }
};

} // namespace

// QFETCH and addColumn need these types known to the meta-type system.
Q_DECLARE_METATYPE(QList<BiometricKind>)
Q_DECLARE_METATYPE(QList<std::optional<bool>>)

class TestBiometricService : public QObject
{
    Q_OBJECT
private slots:
    // Available means supported, or able to check with at least one kind enrolled. The description
    // depends on the kinds alone: a list without face, fingerprint or iris gives "Device
    // Authentication".
    void availabilityAndDescription_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<QList<BiometricKind>>("kinds");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("description");
        QTest::newRow("credential only")
            << true << false << QList<BiometricKind>{} << true << "Device Authentication";
        // The fingerprint is listed first, yet the face names the result, so a fixed ranking
        // decides and not the order of the list.
        QTest::newRow("face and fingerprint")
            << false << true << QList{BiometricKind::Fingerprint, BiometricKind::Face} << true
            << "Face Unlock";
        QTest::newRow("fingerprint")
            << false << true << QList{BiometricKind::Fingerprint} << true << "Fingerprint";
        QTest::newRow("iris") << false << true << QList{BiometricKind::Iris} << true << "Iris Scan";
        QTest::newRow("strong only")
            << false << true << QList{BiometricKind::Strong} << true << "Device Authentication";
        QTest::newRow("sensor, nothing enrolled")
            << false << true << QList<BiometricKind>{} << false << "Device Authentication";
        // The description is still taken from the enrolled kind although the check itself is
        // unavailable.
        QTest::newRow("enrolled, cannot check")
            << false << false << QList{BiometricKind::Face} << false << "Face Unlock";
    }
    void availabilityAndDescription()
    {
        QFETCH(bool, supported);
        QFETCH(bool, canCheck);
        QFETCH(QList<BiometricKind>, kinds);
        QFETCH(bool, available);
        QFETCH(QString, description);
        auto auth = std::make_shared<ScriptedAuth>();
        auth->supported = supported;
        auth->canCheck = canCheck;
        auth->kinds = kinds;
        BiometricService service(auth);
        QCOMPARE(run(service.isBiometricAvailable()), available);
        QCOMPARE(run(service.getBiometricDescription()), description);
    }

    void platformErrorsAreNoAnswer()
    {
        auto auth = std::make_shared<ScriptedAuth>();
        auth->canCheck = true;
        auth->platformErrorOnKinds = true;
        BiometricService service(auth);
        QVERIFY(!run(service.isBiometricAvailable()));
        QVERIFY(run(service.getAvailableBiometrics()).isEmpty());
        QCOMPARE(run(service.getBiometricDescription()), QStringLiteral("Device Authentication"));
        QVERIFY(!run(service.authenticateForAccount("Savings")));
        // The device is unsupported and its kinds cannot be read, so authentication must end
        // before a prompt is shown.
        QVERIFY(auth->calls.isEmpty());
    }

    // An exception moves the service on to its next option set, while an answer ends the series,
    // even when it is false. So Answers{false} makes one attempt, and an empty list runs through
    // all five sets.
    void authenticationTriesTheOptionSetsInTurn_data()
    {
        using Answers = QList<std::optional<bool>>;
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("attempts");
        QTest::newRow("passed at once") << Answers{true} << true << 1;
        QTest::newRow("cancelled: no second prompt") << Answers{false} << false << 1;
        QTest::newRow("third set taken") << Answers{std::nullopt, std::nullopt, true} << true << 3;
        QTest::newRow("no set taken") << Answers{} << false << 5;
    }
    void authenticationTriesTheOptionSetsInTurn()
    {
        QFETCH(QList<std::optional<bool>>, answers);
        QFETCH(bool, result);
        QFETCH(int, attempts);
        auto auth = std::make_shared<ScriptedAuth>();
        auth->supported = true;
        auth->answers = answers;
        BiometricService service(auth);
        QCOMPARE(run(service.authenticateForAccount("Savings")), result);
        QCOMPARE(auth->calls.size(), attempts);
        const auto sets = BiometricService::authenticationAttempts();
        for (int i = 0; i < attempts; ++i) {
            // The prompt names the account and stays the same from one attempt to the next;
            // attempt i has to use option set i.
            QCOMPARE(auth->calls[i].first,
                     QStringLiteral("Unlock Savings using device authentication"));
            QCOMPARE(auth->calls[i].second.biometricOnly, false);
            QCOMPARE(auth->calls[i].second.stickyAuth, sets[i].stickyAuth);
            QCOMPARE(auth->calls[i].second.useErrorDialogs, sets[i].useErrorDialogs);
        }
        QCOMPARE(sets.size(), 5);
        QVERIFY(sets.first().sensitiveTransaction && sets.last().sensitiveTransaction);
    }

    void noEngineMeansNoCheck()
    {
        BiometricService service; // no engine in this test: a missing service
        QVERIFY(!run(service.isBiometricAvailable()));
        QVERIFY(!run(service.authenticateForAccount("Savings")));
    }
};

// Supplies the main function and the application object in which run() can wait for the tasks.
QTEST_MAIN(TestBiometricService)
#include "tst_biometric_service.moc"
