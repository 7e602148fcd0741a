// App half of Firebase Auth over the messenger. One subscription to the
// auth-state channel feeds the cached current user and every local listener.
#include "plugins/firebase_auth.h"
#include "plugins/firebase_host.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QPointer>
#include <QTimer>

namespace plugins {

namespace {

class ChannelAuth final : public QObject, public FirebaseAuth
{
public:
    explicit ChannelAuth(vellum::Messenger &messenger)
        : m_messenger(messenger)
        , m_listeners(std::make_shared<std::vector<Listener>>())
    {
        m_subscription = m_messenger.listen(
            QString::fromLatin1(kFirebaseAuthStateChannel), {},
            [this](const QCborValue &event) {
                m_user =
                    event.isMap() ? std::optional(FirebaseUser::fromCbor(event)) : std::nullopt;
                m_known = true;
                for (const auto &l : std::vector<Listener>(*m_listeners)) {
                    l.callback(m_user);
                }
            },
            [](const vellum::PlatformException &e) {
                qWarning("firebase_auth: auth-state channel failed: %s", e.what());
            });
    }

    std::optional<FirebaseUser> currentUser() const override { return m_user; }

    ListenerHandle onAuthStateChanged(AuthStateListener listener) override
    {
        const quint64 id = m_nextId++;
        m_listeners->push_back({id, std::move(listener)});
        if (m_known) {
            QTimer::singleShot(0, this, [this, id] {
                for (const auto &l : std::vector<Listener>(*m_listeners)) {
                    if (l.id == id) {
                        l.callback(m_user);
                    }
                }
            });
        }
        std::weak_ptr<std::vector<Listener>> weak = m_listeners;
        return ListenerHandle([weak, id] {
            if (auto list = weak.lock()) {
                std::erase_if(*list, [id](const Listener &l) { return l.id == id; });
            }
        });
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
    struct Listener
    {
        quint64 id;
        AuthStateListener callback;
    };
    vellum::Messenger &m_messenger;
    vellum::Subscription m_subscription;
    std::optional<FirebaseUser> m_user;
    bool m_known = false;
    std::shared_ptr<std::vector<Listener>> m_listeners;
    quint64 m_nextId = 1;
};

} // namespace

std::unique_ptr<FirebaseAuth> FirebaseAuth::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelAuth>(messenger);
}

} // namespace plugins
