// App half of Firebase core over the messenger.
#include "plugins/firebase_host.h"
#include "vellum/messenger.h"

#include <QCborArray>
#include <QCborMap>

namespace plugins {

namespace {

// Keeps a copy of the host's answer so that apps() and defaultAppOptions() need no round trip;
// both stay empty until an initializeApp() through this object succeeds. The messenger is held by
// reference and must outlive this object.
class ChannelCore final : public FirebaseCore
{
public:
    explicit ChannelCore(vellum::Messenger &messenger)
        : m_messenger(messenger)
    {
    }

    QCoro::Task<void> initializeApp(std::optional<FirebaseOptions> options) override
    {
        QCborMap args;
        // Without options the key is left out, and the host falls back to its own build's options.
        if (options) {
            args.insert(QStringLiteral("options"), options->toCbor());
        }
        QCborValue answer;
        try {
            answer = co_await m_messenger.call(QString::fromLatin1(kFirebaseCoreChannel),
                                               QStringLiteral("initializeApp"), args);
        } catch (...) {
            rethrowAsFirebase(std::current_exception(), QStringLiteral("core"));
        }
        // Stores what the host reports, not what the caller passed. A failed call does not get
        // this far and leaves the earlier options in place.
        m_options = FirebaseOptions::fromCbor(answer.toMap().value(QLatin1String("options")));
    }
    QStringList apps() const override
    {
        return m_options ? QStringList{QString::fromLatin1(kDefaultAppName)} : QStringList{};
    }
    std::optional<FirebaseOptions> defaultAppOptions() const override { return m_options; }

private:
    vellum::Messenger &m_messenger;
    std::optional<FirebaseOptions> m_options;
};

} // namespace

std::unique_ptr<FirebaseCore> FirebaseCore::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelCore>(messenger);
}

} // namespace plugins
