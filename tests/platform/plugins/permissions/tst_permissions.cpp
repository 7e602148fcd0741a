// Permissions on the desktop: the notification permission is granted without
// asking; status names survive the channel.
#include "../wait_task.h"
#include "plugins/permissions.h"
#include "plugins/permissions_plugin.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QTest>

using namespace plugins;
using testing_support::wait;

// The first and last tests use the typed side of the plugin; the middle one sends a hand-made call
// to reach the handler's own argument checks.
class TestPermissions : public QObject
{
    Q_OBJECT

private slots:
    void notificationsAreGranted()
    {
        vellum::LocalMessenger messenger;
        installPermissionsHandler(messenger);
        auto permissions = Permissions::overChannel(messenger);
        // Handler and client share one messenger, so the status travels as a name and is turned
        // back into the enum on the way.
        QCOMPARE(wait(permissions->status(Permission::Notification)), PermissionStatus::Granted);
        // A request ends in the same answer as a plain status query, with no prompt to wait for.
        QCOMPARE(wait(permissions->request(Permission::Notification)), PermissionStatus::Granted);
    }

    void unknownPermissionsAreRefused()
    {
        vellum::LocalMessenger messenger;
        installPermissionsHandler(messenger);
        QCborMap args;
        args.insert(QStringLiteral("permission"), QStringLiteral("camera"));
        try {
            // "status" is a known method, so the refusal concerns its argument: the code is
            // "bad_args" and not "unimplemented".
            wait(messenger.call(QLatin1String(kPermissionsChannel), "status", args));
            QFAIL("no error");
        } catch (const vellum::PlatformException &e) {
            QCOMPARE(e.code(), "bad_args");
        }
    }

    void statusNamesRoundTrip()
    {
        for (auto status : {PermissionStatus::Denied, PermissionStatus::Granted,
                            PermissionStatus::Restricted, PermissionStatus::Limited,
                            PermissionStatus::PermanentlyDenied, PermissionStatus::Provisional}) {
            // Two statuses written under the same name could not both come back as themselves, so
            // this also proves the names distinct.
            QCOMPARE(permissionStatusFromName(permissionStatusName(status)), status);
        }
        // An unrecognised name must not turn into a status, least of all a granted one.
        QCOMPARE(permissionStatusFromName("maybe"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
