/*
 * Sends both URL requests over one channel, with the address as text in a CBOR map, and reads the
 * answer as a boolean. The public methods differ only in the method name they hand to one shared
 * coroutine.
 */
#include "plugins/channel_client.h"
#include "plugins/url_launcher.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QPointer>

namespace plugins {

namespace {

// Outside the coroutines: GCC 12 cannot keep string literals in an awaited
// expression's frame.
const QString kChannel = QLatin1String(kUrlLauncherChannel);
const QString kCanLaunch = QStringLiteral("canLaunch");
const QString kLaunch = QStringLiteral("launch");

QCborMap urlArgs(const QUrl &url)
{
    QCborMap map;
    // Fully encoded because the host parses strictly: a space, for example, travels as %20.
    map.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    return map;
}

class ChannelUrlLauncher final : public UrlLauncher
{
public:
    explicit ChannelUrlLauncher(vellum::Messenger &messenger)
        : m_messenger(&messenger)
    {
    }

    QCoro::Task<bool> canLaunch(QUrl url) override { return call(kCanLaunch, url); }
    QCoro::Task<bool> launch(QUrl url) override { return call(kLaunch, url); }

private:
    // canLaunch and launch are plain functions whose own url ends when they return, so the copies
    // taken here live in the coroutine frame instead.
    QCoro::Task<bool> call(QString method, QUrl url)
    {
        const QCborValue answer = co_await callChannel(m_messenger, kChannel, method, urlArgs(url));
        // An answer that is not a boolean counts as false.
        co_return answer.toBool(false);
    }

    QPointer<vellum::Messenger> m_messenger;
};

} // namespace

std::unique_ptr<UrlLauncher> UrlLauncher::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelUrlLauncher>(messenger);
}

} // namespace plugins
