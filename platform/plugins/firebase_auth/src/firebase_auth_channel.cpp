// App half of Firebase Auth over the messenger. One subscription to the
// auth-state channel feeds the cached current user and every local listener.
#include "auth_listeners.h"
#include "plugins/firebase_auth.h"
#include "plugins/firebase_host.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QPointer>
#include <QTimer>

namespace plugins {

namespace {

// The cached user is written from two sides: by state events from the host, and by the answers to
// this object's own sign-in and sign-out calls. Listeners are told from the event side alone.
class ChannelAuth final : public QObject, public FirebaseAuth
{
public:
    explicit ChannelAuth(vellum::Messenger &messenger)
        : m_messenger(messenger)
    {
        m_subscription = m_messenger.listen(
            QString::fromLatin1(kFirebaseAuthStateChannel), {},
            [this](const QCborValue &event) {
                // The host sends a map for a signed-in user and null for nobody; a value that is
                // not a map clears the cache.
                m_user =
                    event.isMap() ? std::optional(FirebaseUser::fromCbor(event)) : std::nullopt;
                // Set before the listeners run, so that one added from inside a callback gets its
                // delayed first call.
                m_known = true;
                m_listeners.notify(m_user);
            },
            [](const vellum::PlatformException &e) {
                qWarning("firebase_auth: auth-state channel failed: %s", e.what());
            });
    }

    std::optional<FirebaseUser> currentUser() const override { return m_user; }

    ListenerHandle onAuthStateChanged(AuthStateListener listener) override
    {
        // Until the first event m_known is false and no delayed call is queued, since that event
        // reaches the listener through notify(). The lambda reads m_user when it runs, so the
        // listener sees a change made in between.
        return m_listeners.add(std::move(listener), this, m_known, [this] { return m_user; });
    }

    QCoro::Task<FirebaseUser> signInWithGoogleCredential(QString idToken,
                                                         QString accessToken) override
    {
        QCborMap args;
        args.insert(QStringLiteral("idToken"), idToken);
        args.insert(QStringLiteral("accessToken"), accessToken);
        QCborValue answer;
        try {
            answer = co_await m_messenger.call(QString::fromLatin1(kFirebaseAuthChannel),
                                               QStringLiteral("signInWithGoogleCredential"), args);
        } catch (...) {
            rethrowAsFirebase(std::current_exception(), QStringLiteral("auth"));
        }
        FirebaseUser user = FirebaseUser::fromCbor(answer);
        // Fills the cache before the caller resumes, so currentUser() is right at once.
        m_user = user; // the state event follows
        co_return user;
    }

    QCoro::Task<void> signOut() override
    {
        try {
            co_await m_messenger.call(QString::fromLatin1(kFirebaseAuthChannel),
                                      QStringLiteral("signOut"));
        } catch (...) {
            rethrowAsFirebase(std::current_exception(), QStringLiteral("auth"));
        }
        m_user.reset();
    }

private:
    vellum::Messenger &m_messenger;
    vellum::Subscription m_subscription;
    std::optional<FirebaseUser> m_user;
    bool m_known = false;
    internal::AuthListeners m_listeners;
};

} // namespace

std::unique_ptr<FirebaseAuth> FirebaseAuth::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelAuth>(messenger);
}

} // namespace plugins
