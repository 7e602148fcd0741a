// App half of callable functions over the messenger. Where the host registers
// no functions plugin the call fails with "unimplemented".
#include "plugins/cloud_functions.h"
#include "plugins/firebase_host.h"
#include "vellum/messenger.h"

#include <QCborMap>

namespace plugins {

namespace {

class ChannelFunctions final : public CloudFunctions
{
public:
    explicit ChannelFunctions(vellum::Messenger &messenger)
        : m_messenger(messenger)
    {
    }

    QCoro::Task<Json> call(QString name, QString region, Json data,
                           std::chrono::milliseconds timeout) override
    {
        // Arguments built before the co_await: GCC 12 cannot keep braced
        // temporaries alive across it.
        QCborMap args;
        args.insert(QStringLiteral("name"), name);
        args.insert(QStringLiteral("region"), region);
        args.insert(QStringLiteral("data"), jsonToCbor(data));
        args.insert(QStringLiteral("timeoutMs"), qint64(timeout.count()));
        QCborValue answer;
        try {
            answer = co_await m_messenger.call(QString::fromLatin1(kCloudFunctionsChannel),
                                               QStringLiteral("call"), args);
        } catch (...) {
            rethrowAsFirebase(std::current_exception(), QStringLiteral("functions"));
        }
        co_return cborToJson(answer);
    }

private:
    vellum::Messenger &m_messenger;
};

} // namespace

std::unique_ptr<CloudFunctions> CloudFunctions::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelFunctions>(messenger);
}

} // namespace plugins
