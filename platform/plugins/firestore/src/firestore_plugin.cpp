// Host half of the document store: "get", "set", "setIfUnchanged" and
// "delete" on its channel, answered with the signed-in user's ID token.
#include "plugins/firebase_auth_host.h"
#include "plugins/firebase_host.h"
#include "plugins/firestore.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborMap>
#include <QPointer>

namespace plugins {

namespace {

// Serves as the lookup key: the constructor sets it as the object name and hostStore() searches
// for it, so both must use this constant.
const QString kStoreObjectName = QStringLiteral("ledgerwick.firebase.firestore");

// Ties a FirestoreRest to a messenger: as the messenger's QObject child it is found again by name
// and is deleted together with it.
class HostStore : public QObject
{
public:
    HostStore(vellum::Messenger &messenger, const FirebaseOptions &options,
              const FirebaseEndpoints &endpoints)
        : QObject(&messenger)
        , rest(options, endpoints,
               [m = QPointer<vellum::Messenger>(&messenger)](bool force) -> QCoro::Task<QString> {
                   // The QPointer turns null once the messenger is gone, so a late token request
                   // ends in "no-current-user" instead of reaching into a destroyed object.
                   FirebaseAuthRest *auth = m ? hostAuth(*m) : nullptr;
                   if (!auth) {
                       throw FirebaseException(QStringLiteral("cloud_firestore"),
                                               QStringLiteral("no-current-user"),
                                               QStringLiteral("No user is signed in"));
                   }
                   // Comes before idToken() so that a request made early waits for the restore
                   // instead of asking for a token in the middle of it.
                   co_await auth->waitUntilRestored();
                   co_return co_await auth->idToken(force);
               })
    {
        setObjectName(kStoreObjectName);
    }
    FirestoreRest rest;
};

// Gives the messenger's store, creating it on the first call. The options and endpoints are taken
// at that moment, and later calls keep using them. Without a default app it throws and creates
// nothing, so a later call can still succeed.
FirestoreRest &hostStore(vellum::Messenger &messenger)
{
    if (auto *existing =
            messenger.findChild<HostStore *>(kStoreObjectName, Qt::FindDirectChildrenOnly)) {
        return existing->rest;
    }
    FirebaseHost &host = FirebaseHost::of(messenger);
    const auto options = host.core().defaultAppOptions();
    if (!options) {
        throw FirebaseException(QStringLiteral("cloud_firestore"), QStringLiteral("no-app"),
                                QStringLiteral("No Firebase App '[DEFAULT]' has been created"));
    }
    // The bare new does not leak: the constructor makes the messenger the parent, which owns the
    // object from then on.
    return (new HostStore(messenger, *options, host.endpoints()))->rest;
}

// Takes its arguments by value because the handler that starts it returns while a store call may
// still be waiting; the copies and the shared reply live in the coroutine's frame. The messenger
// is a plain pointer and is used before the first co_await alone.
QCoro::Task<void> handle(vellum::Messenger *messenger, QString method, QCborValue args,
                         std::shared_ptr<vellum::MethodReply> reply)
{
    try {
        const QCborMap map = args.toMap();
        const QString path = map.value(QLatin1String("path")).toString();
        // Inside the try, so that a missing default app reaches the caller as an error reply too.
        FirestoreRest &store = hostStore(*messenger);
        if (method == QLatin1String("get")) {
            const DocumentSnapshot snapshot = co_await store.get(path);
            reply->success(QCborMap{{QStringLiteral("exists"), snapshot.exists},
                                    {QStringLiteral("data"), jsonToCbor(snapshot.data)},
                                    {QStringLiteral("updateTime"), snapshot.updateTime}});
        } else if (method == QLatin1String("set")) {
            co_await store.set(path, cborToJson(map.value(QLatin1String("data"))),
                               map.value(QLatin1String("merge")).toBool());
            reply->success();
        } else if (method == QLatin1String("setIfUnchanged")) {
            co_await store.setIfUnchanged(path, cborToJson(map.value(QLatin1String("data"))),
                                          map.value(QLatin1String("merge")).toBool(),
                                          map.value(QLatin1String("updateTime")).toString());
            reply->success();
        } else if (method == QLatin1String("delete")) {
            co_await store.remove(path);
            reply->success();
        } else {
            reply->error(QString::fromLatin1(vellum::kUnimplemented),
                         QStringLiteral("No method %1 on the document-store channel").arg(method));
        }
    } catch (...) {
        // Nobody awaits this task, so an exception has to become a reply here or the app would
        // hear nothing of the failure.
        replyWithFailure(*reply, std::current_exception());
    }
}

} // namespace

} // namespace plugins

void plugins::registerFirestoreHost(vellum::Messenger &messengerRef)
{
    vellum::Messenger *messenger = &messengerRef;
    messenger->setMethodHandler(QString::fromLatin1(plugins::kFirestoreChannel),
                                [messenger](const QString &method, const QCborValue &args,
                                            std::shared_ptr<vellum::MethodReply> reply) {
                                    // The returned task is dropped; the coroutine carries on by
                                    // itself and answers through reply.
                                    plugins::handle(messenger, method, args, std::move(reply));
                                });
}

void FirestorePluginRegister(VellumPluginRegistrarRef ref)
{
    // Without a registrar behind the reference no handler is installed.
    if (auto *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::registerFirestoreHost(registrar->messenger());
    }
}
