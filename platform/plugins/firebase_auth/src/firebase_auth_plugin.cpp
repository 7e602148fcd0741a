// Host half of Firebase Auth: methods on the auth channel and the auth-state
// event channel, answered by the engine's FirebaseAuthRest.
#include "plugins/firebase_auth_host.h"
#include "plugins/firebase_host.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborMap>
#include <QPointer>
#include <algorithm>

namespace plugins {

namespace {

// The client and the vault holder are children of the messenger and are found again by these
// names, so there is one of each per messenger and both go when it does.
const QString kAuthObjectName = QStringLiteral("ledgerwick.firebase.auth");
const QString kVaultObjectName = QStringLiteral("ledgerwick.firebase.auth.vault");

// Holds a vault given for tests until the auth client is made.
class VaultHolder : public QObject
{
public:
    using QObject::QObject;
    std::shared_ptr<CredentialVault> vault;
};

QCborValue userOrNull(const std::optional<FirebaseUser> &user)
{
    return user ? user->toCbor() : QCborValue(nullptr);
}

FirebaseAuthRest &requireAuth(vellum::Messenger &messenger)
{
    if (auto *auth = hostAuth(messenger)) {
        return *auth;
    }
    throw FirebaseException(QStringLiteral("auth"), QStringLiteral("no-app"),
                            QStringLiteral("No Firebase App '[DEFAULT]' has been created"));
}

// The parameters are taken by value because they live on in the coroutine's frame: a reference to
// the handler's arguments could dangle after the first wait. The catch around the whole body turns
// a failure into an error reply, so the app's call does not stay open.
QCoro::Task<void> handle(vellum::Messenger *messenger, QString method, QCborValue args,
                         std::shared_ptr<vellum::MethodReply> reply)
{
    try {
        if (method == QLatin1String("currentUser")) {
            FirebaseAuthRest *auth = hostAuth(*messenger);
            if (auth) {
                // Without this wait a call soon after start would answer null while the kept user
                // is still being read.
                co_await auth->waitUntilRestored();
            }
            reply->success(userOrNull(auth ? auth->currentUser() : std::nullopt));
        } else if (method == QLatin1String("signInWithGoogleCredential")) {
            // A missing token reads as an empty string, and the client refuses the pair when both
            // are empty.
            const QCborMap map = args.toMap();
            FirebaseAuthRest &auth = requireAuth(*messenger);
            const FirebaseUser user = co_await auth.signInWithGoogleCredential(
                map.value(QLatin1String("idToken")).toString(),
                map.value(QLatin1String("accessToken")).toString());
            reply->success(user.toCbor());
        } else if (method == QLatin1String("signOut")) {
            // With no client there is nobody to sign out, so the call still succeeds.
            if (FirebaseAuthRest *auth = hostAuth(*messenger)) {
                co_await auth->signOut();
            }
            reply->success();
        } else {
            reply->error(QString::fromLatin1(vellum::kUnimplemented),
                         QStringLiteral("No method %1 on the auth channel").arg(method));
        }
    } catch (...) {
        replyWithFailure(*reply, std::current_exception());
    }
}

} // namespace

// Makes the client on first use and finds it among the messenger's children afterwards. A nullptr
// answer is not remembered, so a later call tries again once the default app exists.
FirebaseAuthRest *hostAuth(vellum::Messenger &messenger)
{
    if (auto *existing =
            messenger.findChild<FirebaseAuthRest *>(kAuthObjectName, Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    FirebaseHost &host = FirebaseHost::of(messenger);
    const auto options = host.core().defaultAppOptions();
    if (!options) {
        return nullptr;
    }
    std::shared_ptr<CredentialVault> vault;
    if (auto *holder =
            messenger.findChild<VaultHolder *>(kVaultObjectName, Qt::FindDirectChildrenOnly)) {
        // A holder with a null vault still bypasses the keyring: the client then keeps its user in
        // memory.
        vault = holder->vault;
    } else {
        // The project id is the account, which keeps the users of two projects apart in the
        // keyring.
        vault = keyringVault(options->projectId, defaultAuthFallbackPath());
    }
    auto *auth = new FirebaseAuthRest(*options, host.endpoints(), std::move(vault), &messenger);
    auth->setObjectName(kAuthObjectName);
    return auth;
}

void setHostVaultForTesting(vellum::Messenger &messenger, std::shared_ptr<CredentialVault> vault)
{
    auto *holder = messenger.findChild<VaultHolder *>(kVaultObjectName, Qt::FindDirectChildrenOnly);
    if (!holder) {
        holder = new VaultHolder(&messenger);
        holder->setObjectName(kVaultObjectName);
    }
    holder->vault = std::move(vault);
}

} // namespace plugins

void plugins::registerFirebaseAuthHost(vellum::Messenger &messengerRef)
{
    vellum::Messenger *messenger = &messengerRef;
    messenger->setMethodHandler(QString::fromLatin1(plugins::kFirebaseAuthChannel),
                                [messenger](const QString &method, const QCborValue &args,
                                            std::shared_ptr<vellum::MethodReply> reply) {
                                    // The returned task is dropped: it starts running at once and
                                    // goes on without its handle, answering through reply.
                                    plugins::handle(messenger, method, args, std::move(reply));
                                });

    // Each listener of the auth-state channel gets the current state first,
    // then every change. Before the default app exists the state is "nobody";
    // listeners are attached to the auth client once it is made.
    struct Listeners
    {
        std::vector<std::shared_ptr<vellum::EventSink>> sinks;
        plugins::ListenerHandle authHandle;
    };
    auto listeners = std::make_shared<Listeners>();
    // Runs both when the default app appears and when a listen arrives; the handle check keeps it
    // from attaching twice, which would send changes double.
    auto attach = [messenger, listeners] {
        if (listeners->authHandle) {
            return;
        }
        if (auto *auth = plugins::hostAuth(*messenger)) {
            listeners->authHandle = auth->onAuthStateChanged(
                [listeners](const std::optional<plugins::FirebaseUser> &u) {
                    // Loops over a copy, because sending an event may lead to a listen or cancel
                    // that changes the list.
                    for (const auto &sink : std::vector(listeners->sinks)) {
                        sink->event(plugins::userOrNull(u));
                    }
                });
        }
    };
    // The signal makes the client even while nobody listens, so the kept user starts being read
    // then.
    QObject::connect(&plugins::FirebaseHost::of(*messenger),
                     &plugins::FirebaseHost::defaultAppInitialized, messenger, attach);
    vellum::StreamHandler stream;
    stream.onListen = [messenger, listeners, attach](const QCborValue &,
                                                     std::shared_ptr<vellum::EventSink> sink) {
        // The messenger hands every listen of the app the channel's one
        // sink: it is kept once, and each listen gets the state anew.
        if (std::find(listeners->sinks.begin(), listeners->sinks.end(), sink) ==
            listeners->sinks.end()) {
            listeners->sinks.push_back(sink);
        }
        if (listeners->authHandle) {
            // Already attached: this listener gets the state on its own.
            plugins::FirebaseAuthRest *auth = plugins::hostAuth(*messenger);
            QPointer<plugins::FirebaseAuthRest> guard(auth);
            std::weak_ptr<vellum::EventSink> weak = sink;
            // The guard and the sink are passed as parameters, not captured: captures would die
            // with the temporary lambda at the end of this statement, while parameters move into
            // the coroutine's frame.
            [](QPointer<plugins::FirebaseAuthRest> guard,
               std::weak_ptr<vellum::EventSink> weak) -> QCoro::Task<void> {
                if (!guard) {
                    co_return;
                }
                co_await guard->waitUntilRestored();
                // The wait may outlast the client or the sink, so both are looked at again.
                if (auto s = weak.lock(); s && guard) {
                    s->event(plugins::userOrNull(guard->currentUser()));
                }
            }(guard, weak);
        } else {
            attach();
            // A successful attach brings the state by itself, through the delayed first call or
            // once the kept user has been read.
            if (!listeners->authHandle) {
                sink->event(QCborValue(nullptr)); // no app yet: nobody signed in
            }
        }
    };
    // The auth handle stays, so later changes loop over an empty list and the next listen takes
    // the already-attached branch.
    stream.onCancel = [listeners](const QCborValue &) {
        // The last listener of the app has gone.
        listeners->sinks.clear();
    };
    messenger->setStreamHandler(QString::fromLatin1(plugins::kFirebaseAuthStateChannel), stream);
}

void FirebaseAuthPluginRegister(VellumPluginRegistrarRef ref)
{
    if (auto *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::registerFirebaseAuthHost(registrar->messenger());
    }
}
