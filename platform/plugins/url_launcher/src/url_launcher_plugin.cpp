/*
 * Decides whether an address may be opened and, for a launch, hands it to the desktop. Both
 * methods go through the same test, so launch refuses whatever canLaunch denies, and a refusal is
 * a false answer, not an error. Errors are kept for unknown methods and for an address that is not
 * text.
 */
#include "plugins/url_launcher_plugin.h"

#include "plugins/url_launcher.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborMap>
#include <QDesktopServices>
#include <QUrl>

namespace plugins {

namespace {

// A file address fails on its scheme, a bare "mailto:" on its empty path, and an http address
// without a host on the last test.
bool openable(const QUrl &url)
{
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        return !url.path().isEmpty();
    }
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

void installUrlLauncherHandler(vellum::Messenger &messenger)
{
    messenger.setMethodHandler(
        QLatin1String(kUrlLauncherChannel), [](const QString &method, const QCborValue &args,
                                               std::shared_ptr<vellum::MethodReply> reply) {
            const QCborValue urlArg = args.toMap().value(QStringLiteral("url"));
            if (method != QLatin1String("canLaunch") && method != QLatin1String("launch")) {
                reply->error(QLatin1String(vellum::kUnimplemented),
                             QStringLiteral("URL launching has no method \"%1\"").arg(method));
                return;
            }
            if (!urlArg.isString()) {
                reply->error(QStringLiteral("bad_args"), QStringLiteral("\"url\" must be text"));
                return;
            }
            // Strict mode makes malformed text an invalid URL instead of repairing it, and
            // openable() then turns it down.
            const QUrl url(urlArg.toString(), QUrl::StrictMode);
            if (method == QLatin1String("canLaunch")) {
                reply->success(openable(url));
            } else {
                // The short circuit keeps a refused address from reaching openUrl.
                reply->success(openable(url) && QDesktopServices::openUrl(url));
            }
        });
}

} // namespace plugins

void UrlLauncherPluginRegister(VellumPluginRegistrarRef ref)
{
    if (vellum::PluginRegistrar *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::installUrlLauncherHandler(registrar->messenger());
    }
}
