/*
 * Turns background-fetch requests into method calls on one messenger channel. Configuring,
 * registering and finishing each prepare their CBOR arguments and share one coroutine that makes
 * the call, so a failed call surfaces in the task the caller awaits. Callbacks are kept in the
 * object before the call goes out.
 */
#include "background_fetch.h"

#include "vellum/messenger.h"

namespace app {

QCborMap BackgroundFetch::Config::toCbor() const
{
    // The network switch goes out as a number, 1 or 0 (the default false gives 0); the other
    // switches stay booleans.
    return QCborMap{
        {QStringLiteral("minimumFetchInterval"), minimumFetchIntervalMinutes},
        {QStringLiteral("stopOnTerminate"), stopOnTerminate},
        {QStringLiteral("enableHeadless"), enableHeadless},
        {QStringLiteral("requiredNetworkType"), requiresNetwork ? 1 : 0},
        {QStringLiteral("requiresBatteryNotLow"), requiresBatteryNotLow},
        {QStringLiteral("requiresStorageNotLow"), requiresStorageNotLow},
        {QStringLiteral("requiresCharging"), requiresCharging},
        {QStringLiteral("requiresDeviceIdle"), requiresDeviceIdle},
    };
}

namespace {

class ChannelBackgroundFetch final : public BackgroundFetch
{
public:
    explicit ChannelBackgroundFetch(vellum::Messenger &messenger)
        : m_messenger(messenger)
    {
    }
    QCoro::Task<void> configure(Config config, TaskCallback onFetch,
                                TaskCallback onTimeout) override
    {
        m_onFetch = std::move(onFetch);
        m_onTimeout = std::move(onTimeout);
        return send(QString::fromLatin1("configure"), config.toCbor());
    }
    QCoro::Task<void> registerHeadlessTask(TaskCallback task) override
    {
        m_headless = std::move(task);
        // A default QCborValue is undefined: this call carries no arguments.
        return send(QString::fromLatin1("registerHeadlessTask"), QCborValue());
    }
    QCoro::Task<void> finish(QString taskId) override
    {
        QCborMap args;
        args.insert(QString::fromLatin1("taskId"), taskId);
        return send(QString::fromLatin1("finish"), args);
    }

private:
    // Taken by value, so the coroutine frame owns both while the call is pending.
    QCoro::Task<void> send(QString method, QCborValue args)
    {
        const QString channel = QString::fromLatin1(kBackgroundFetchChannel);
        co_await m_messenger.call(channel, method, args);
    }
    // Not owned: must outlive this object.
    vellum::Messenger &m_messenger;
    TaskCallback m_onFetch, m_onTimeout, m_headless;
};

} // namespace

std::shared_ptr<BackgroundFetch> BackgroundFetch::overChannel(vellum::Messenger &messenger)
{
    return std::make_shared<ChannelBackgroundFetch>(messenger);
}

} // namespace app
