// Host half of callable functions: "call" on its channel, posted to the
// function's HTTPS endpoint with the signed-in user's ID token (if any).
#include "plugins/cloud_functions.h"
#include "plugins/firebase_auth_host.h"
#include "plugins/firebase_host.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborMap>
#include <QPointer>

namespace plugins {

namespace {

// Parameters are taken by value because the coroutine outlives the call that started it. Each path
// answers through the reply: a result, an unknown method, or the exception caught at the end.
QCoro::Task<void> handle(vellum::Messenger *messenger, QString method, QCborValue args,
                         std::shared_ptr<vellum::MethodReply> reply)
{
    try {
        if (method != QLatin1String("call")) {
            reply->error(QString::fromLatin1(vellum::kUnimplemented),
                         QStringLiteral("No method %1 on the functions channel").arg(method));
            co_return;
        }
        FirebaseHost &host = FirebaseHost::of(*messenger);
        const auto options = host.core().defaultAppOptions();
        if (!options) {
            throw FirebaseException(QStringLiteral("functions"), QStringLiteral("no-app"),
                                    QStringLiteral("No Firebase App '[DEFAULT]' has been created"));
        }
        // The messenger may be gone by the time the token is asked for. The guard then turns null
        // and the call goes without a token.
        QPointer<vellum::Messenger> guard(messenger);
        CloudFunctionsRest functions(*options, host.endpoints(), [guard]() -> QCoro::Task<QString> {
            FirebaseAuthRest *auth = guard ? hostAuth(*guard) : nullptr;
            if (!auth) {
                co_return QString();
            }
            // Until the stored session is restored, a signed-in user could look signed out, and
            // the function would be called without a token.
            co_await auth->waitUntilRestored();
            if (!auth->currentUser()) {
                co_return QString();
            }
            co_return co_await auth->idToken(false);
        });
        const QCborMap map = args.toMap();
        // A missing or non-integer time-out becomes 60000 ms. Arguments that are not a map behave
        // like an empty one, so the defaults apply here as well.
        const qint64 timeoutMs = map.value(QLatin1String("timeoutMs")).toInteger(60000);
        const Json result = co_await functions.call(
            map.value(QLatin1String("name")).toString(),
            map.value(QLatin1String("region")).toString(QStringLiteral("us-central1")),
            cborToJson(map.value(QLatin1String("data"))), std::chrono::milliseconds(timeoutMs));
        reply->success(jsonToCbor(result));
    } catch (...) {
        // Takes in every failure above, including the missing app, so the caller is not left
        // waiting for an answer.
        replyWithFailure(*reply, std::current_exception());
    }
}

} // namespace

} // namespace plugins

void plugins::registerCloudFunctionsHost(vellum::Messenger &messengerRef)
{
    vellum::Messenger *messenger = &messengerRef;
    messenger->setMethodHandler(QString::fromLatin1(plugins::kCloudFunctionsChannel),
                                [messenger](const QString &method, const QCborValue &args,
                                            std::shared_ptr<vellum::MethodReply> reply) {
                                    // The returned task is not awaited. The coroutine runs to its
                                    // first suspension and later resumes by itself, holding its
                                    // own share of the reply.
                                    plugins::handle(messenger, method, args, std::move(reply));
                                });
}

void CloudFunctionsPluginRegister(VellumPluginRegistrarRef ref)
{
    // Without a registrar there is no messenger to register on, and the call does nothing.
    if (auto *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::registerCloudFunctionsHost(registrar->messenger());
    }
}
