/*
 * Answers share calls with an error, after checks in a fixed order: an unknown method first, then
 * a missing or empty file list, and last the lack of a share sheet. The list is checked although
 * nothing is shared, so that a malformed call can be told from an unsupported one. The register
 * function ties the handler to the registrar's messenger.
 */
#include "plugins/share_plugin.h"

#include "plugins/share.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborArray>
#include <QCborMap>

namespace plugins {

void installShareHandler(vellum::Messenger &messenger)
{
    messenger.setMethodHandler(
        QLatin1String(kShareChannel), [](const QString &method, const QCborValue &args,
                                         std::shared_ptr<vellum::MethodReply> reply) {
            if (method != QLatin1String("shareFiles")) {
                reply->error(QLatin1String(vellum::kUnimplemented),
                             QStringLiteral("Sharing has no method \"%1\"").arg(method));
                return;
            }
            // Arguments that are not a map, or lack the key, give an undefined value, which is no
            // array and so ends in bad_args.
            const QCborValue paths = args.toMap().value(QStringLiteral("paths"));
            if (!paths.isArray() || paths.toArray().isEmpty()) {
                reply->error(QStringLiteral("bad_args"),
                             QStringLiteral("\"paths\" must list at least one file"));
                return;
            }
            reply->error(QStringLiteral("not_available"),
                         QStringLiteral("Sharing is not available on this desktop; save the "
                                        "file to a folder instead"));
        });
}

} // namespace plugins

void SharePluginRegister(VellumPluginRegistrarRef ref)
{
    if (vellum::PluginRegistrar *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::installShareHandler(registrar->messenger());
    }
}
