/*
 * Turns a share request into one channel call and maps the answer's name back to an enum value.
 * The paths and the text travel together in a CBOR map, the coroutine waits for the answer, and a
 * name it does not know counts as unavailable. The messenger is only watched, not owned.
 */
#include "plugins/channel_client.h"
#include "plugins/share.h"
#include "vellum/messenger.h"

#include <QCborArray>
#include <QCborMap>
#include <QPointer>

namespace plugins {

namespace {

// Outside the coroutines: GCC 12 cannot keep string literals in an awaited
// expression's frame.
const QString kChannel = QLatin1String(kShareChannel);
const QString kShareFiles = QStringLiteral("shareFiles");

QCborMap shareArgs(const QStringList &paths, const QString &text)
{
    QCborMap map;
    map.insert(QStringLiteral("paths"), QCborArray::fromStringList(paths));
    map.insert(QStringLiteral("text"), text);
    return map;
}

// An answer that is not text gives an empty string here, so it ends as Unavailable like an unknown
// name.
ShareResult resultFrom(const QCborValue &answer)
{
    const QString name = answer.toString();
    if (name == QLatin1String("success")) {
        return ShareResult::Success;
    }
    if (name == QLatin1String("dismissed")) {
        return ShareResult::Dismissed;
    }
    return ShareResult::Unavailable;
}

class ChannelShare final : public Share
{
public:
    explicit ChannelShare(vellum::Messenger &messenger)
        : m_messenger(&messenger)
    {
    }

    // Both arguments are taken by value so that the coroutine frame keeps them across the wait.
    QCoro::Task<ShareResult> shareFiles(QStringList paths, QString text) override
    {
        const QCborValue answer =
            co_await callChannel(m_messenger, kChannel, kShareFiles, shareArgs(paths, text));
        co_return resultFrom(answer);
    }

private:
    // Turns null when the messenger is destroyed first, instead of dangling.
    QPointer<vellum::Messenger> m_messenger;
};

} // namespace

std::unique_ptr<Share> Share::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelShare>(messenger);
}

} // namespace plugins
