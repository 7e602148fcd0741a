// Host half of Firebase core: "initializeApp" and "apps" on the core channel.
#include "plugins/firebase_host.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborArray>
#include <QCborMap>

namespace plugins {

namespace {
// The constructor sets this name and of() searches for it; if the two differed, each call would
// make a new host.
const QString kHostObjectName = QStringLiteral("ledgerwick.firebase.host");
}

// The emulator variables are read once, here, so later changes to the environment do not reach an
// existing host.
FirebaseHost::FirebaseHost(QObject *parent)
    : QObject(parent)
    , m_core(FirebaseCore::local())
    , m_endpoints(FirebaseEndpoints::fromEnvironment())
{
    setObjectName(kHostObjectName);
}

FirebaseHost &FirebaseHost::of(vellum::Messenger &messenger)
{
    // The host is made with the messenger as its QObject parent, so a search of direct children
    // finds it. The parent also deletes it, which ties the returned reference to the messenger's
    // lifetime.
    if (auto *existing =
            messenger.findChild<FirebaseHost *>(kHostObjectName, Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new FirebaseHost(&messenger);
}

// Rethrows the failure to sort it by type. The order of the handlers matters: FirebaseException is
// also a std::exception and would lose its code if that handler came first.
void replyWithFailure(vellum::MethodReply &reply, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FirebaseException &e) {
        reply.error(e.code(), e.message(), QCborValue(e.service()));
    } catch (const vellum::PlatformException &e) {
        reply.error(e.code(), e.message(), e.details());
    } catch (const std::exception &e) {
        reply.error(QStringLiteral("internal"), QString::fromUtf8(e.what()));
    } catch (...) {
        reply.error(QStringLiteral("internal"), QStringLiteral("unknown failure"));
    }
}

void rethrowAsFirebase(std::exception_ptr failure, const QString &service)
{
    try {
        std::rethrow_exception(failure);
    } catch (const vellum::PlatformException &e) {
        // replyWithFailure() puts the service name into the details as a string, and that name
        // wins over the caller's. Failures other than PlatformException pass through with their
        // type unchanged.
        const QString from = e.details().isString() ? e.details().toString() : service;
        throw FirebaseException(from, e.code(), e.message());
    }
}

class FirebaseCoreHandler
{
public:
    // Takes its arguments by value, because the coroutine's frame may outlive the references the
    // messenger handed to the handler.
    static QCoro::Task<void> handle(FirebaseHost *host, QString method, QCborValue args,
                                    std::shared_ptr<vellum::MethodReply> reply)
    {
        try {
            if (method == QLatin1String("initializeApp")) {
                const QCborValue given = args.toMap().value(QLatin1String("options"));
                std::optional<FirebaseOptions> options;
                if (given.isMap()) {
                    options = FirebaseOptions::fromCbor(given);
                }
                // Must be read before the await, since afterwards the app exists either way. The
                // signal thus goes out for the call that made the app, not for a repeat with the
                // same options.
                const bool had = !host->core().apps().isEmpty();
                co_await host->core().initializeApp(options);
                if (!had) {
                    Q_EMIT host->defaultAppInitialized();
                }
                // initializeApp() did not throw, so the options are set and can be dereferenced.
                // Directly connected slots have already run when this answer goes out.
                reply->success(QCborMap{
                    {QStringLiteral("name"), QString::fromLatin1(kDefaultAppName)},
                    {QStringLiteral("options"), host->core().defaultAppOptions()->toCbor()}});
            } else if (method == QLatin1String("apps")) {
                reply->success(QCborArray::fromStringList(host->core().apps()));
            } else {
                reply->error(QString::fromLatin1(vellum::kUnimplemented),
                             QStringLiteral("No method %1 on the core channel").arg(method));
            }
        } catch (...) {
            replyWithFailure(*reply, std::current_exception());
        }
    }
};

} // namespace plugins

void plugins::registerFirebaseCoreHost(vellum::Messenger &messengerRef)
{
    vellum::Messenger &messenger = messengerRef;
    plugins::FirebaseHost *host = &plugins::FirebaseHost::of(messenger);
    messenger.setMethodHandler(QString::fromLatin1(plugins::kFirebaseCoreChannel),
                               [host](const QString &method, const QCborValue &args,
                                      std::shared_ptr<vellum::MethodReply> reply) {
                                   // The returned task is dropped: a QCoro task starts at once and
                                   // goes on without its object, and the outcome travels through
                                   // the reply.
                                   plugins::FirebaseCoreHandler::handle(host, method, args,
                                                                        std::move(reply));
                               });
}

void FirebaseCorePluginRegister(VellumPluginRegistrarRef ref)
{
    if (auto *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::registerFirebaseCoreHost(registrar->messenger());
    }
}
