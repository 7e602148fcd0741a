/*
 * Answers the local-auth channel on a host that has no device authentication.
 * LocalAuthPluginRegister resolves the registrar and hands its messenger to
 * installLocalAuthHandler, which sets one stateless handler. Capability queries succeed with a
 * negative or empty answer, so a caller can learn there is nothing to use, while an attempt to
 * authenticate ends in an error.
 */
#include "plugins/local_auth_plugin.h"

#include "plugins/local_auth.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborArray>
#include <QCborMap>

namespace plugins {

void installLocalAuthHandler(vellum::Messenger &messenger)
{
    messenger.setMethodHandler(
        QLatin1String(kLocalAuthChannel), [](const QString &method, const QCborValue &args,
                                             std::shared_ptr<vellum::MethodReply> reply) {
            if (method == QLatin1String("isDeviceSupported") ||
                method == QLatin1String("canCheckBiometrics")) {
                reply->success(false);
            } else if (method == QLatin1String("getAvailableBiometrics")) {
                reply->success(QCborArray{});
            } else if (method == QLatin1String("authenticate")) {
                // Arguments are checked before availability, so a malformed call gets "bad_args"
                // and not "not_available". Arguments that are not a map read as an empty map and
                // fail here too.
                if (!args.toMap().value(QStringLiteral("localizedReason")).isString()) {
                    reply->error(QStringLiteral("bad_args"),
                                 QStringLiteral("\"localizedReason\" must be text"));
                    return;
                }
                reply->error(QStringLiteral("not_available"),
                             QStringLiteral("Device authentication is not available on this "
                                            "device"));
            } else {
                reply->error(
                    QLatin1String(vellum::kUnimplemented),
                    QStringLiteral("Local authentication has no method \"%1\"").arg(method));
            }
        });
}

} // namespace plugins

void LocalAuthPluginRegister(VellumPluginRegistrarRef ref)
{
    // With no registrar for the ref, no handler is set.
    if (vellum::PluginRegistrar *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::installLocalAuthHandler(registrar->messenger());
    }
}
