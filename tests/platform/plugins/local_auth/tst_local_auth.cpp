// Local authentication on Linux: no device check, no biometrics, and an
// attempt to authenticate is a platform error the app can tell apart.
#include "../wait_task.h"
#include "plugins/local_auth.h"
#include "plugins/local_auth_plugin.h"
#include "vellum/messenger.h"

#include <QTest>

using namespace plugins;
using testing_support::wait;

// Each attempt goes through the typed client, a LocalMessenger and the installed handler, so the
// channel's encoding is exercised along with the answers.
class TestLocalAuth : public QObject
{
    Q_OBJECT

private slots:
    void linuxHasNoDeviceCheck()
    {
        vellum::LocalMessenger messenger;
        installLocalAuthHandler(messenger);
        auto auth = LocalAuth::overChannel(messenger);
        QCOMPARE(wait(auth->isDeviceSupported()), false);
        QCOMPARE(wait(auth->canCheckBiometrics()), false);
        QVERIFY(wait(auth->availableBiometrics()).isEmpty());
        try {
            // The two checks above answer false as ordinary results, while a real attempt throws.
            wait(auth->authenticate("Unlock Savings using device authentication", {}));
            QFAIL("no error");
        } catch (const vellum::PlatformException &e) {
            QCOMPARE(e.code(), "not_available");
            // The handler did answer. "Unimplemented" would mean that nobody handled the call, and
            // the app has to tell the two apart.
            QVERIFY(!e.isUnimplemented());
        }
    }

    void kindNamesRoundTrip()
    {
        for (auto kind : {BiometricKind::Face, BiometricKind::Fingerprint, BiometricKind::Iris,
                          BiometricKind::Weak, BiometricKind::Strong}) {
            // Two kinds sharing one name would fail here, since a name can lead back to just one
            // of them.
            QCOMPARE(biometricKindFromName(biometricKindName(kind)), kind);
        }
        // An unknown name gives no value instead of some default kind.
        QCOMPARE(biometricKindFromName("retina"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestLocalAuth)
#include "tst_local_auth.moc"
