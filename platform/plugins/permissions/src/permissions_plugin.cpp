/*
 * Answers permission queries on the host without asking the user. The registration function passes
 * the registrar's messenger to the installer, whose handler checks the method, then the permission
 * name, and then gives the same answer to "status" and "request".
 */
#include "plugins/permissions_plugin.h"

#include "plugins/permissions.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborMap>

namespace plugins {

void installPermissionsHandler(vellum::Messenger &messenger)
{
    messenger.setMethodHandler(
        QLatin1String(kPermissionsChannel), [](const QString &method, const QCborValue &args,
                                               std::shared_ptr<vellum::MethodReply> reply) {
            // Checked before the arguments, so an unknown method answers kUnimplemented whatever
            // was sent with it.
            if (method != QLatin1String("status") && method != QLatin1String("request")) {
                reply->error(QLatin1String(vellum::kUnimplemented),
                             QStringLiteral("Permissions have no method \"%1\"").arg(method));
                return;
            }
            const QCborValue name = args.toMap().value(QStringLiteral("permission"));
            // A missing or non-text name reads as an empty string, so it is refused here as well,
            // with the message showing an empty pair of quotes.
            if (name.toString() != permissionName(Permission::Notification)) {
                reply->error(QStringLiteral("bad_args"),
                             QStringLiteral("Unknown permission \"%1\"").arg(name.toString()));
                return;
            }
            // Desktop notifications need no consent: nothing to ask.
            reply->success(permissionStatusName(PermissionStatus::Granted));
        });
}

} // namespace plugins

void PermissionsPluginRegister(VellumPluginRegistrarRef ref)
{
    if (vellum::PluginRegistrar *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::installPermissionsHandler(registrar->messenger());
    }
}
