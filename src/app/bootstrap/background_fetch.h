// The background-fetch service, app side: periodic work while the app is
// closed. No host answers its channel yet, so every call fails (quietly, for
// the callers that start it).
#pragma once

#include <QCborMap>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace app {

class BackgroundFetch
{
public:
    struct Config
    {
        int minimumFetchIntervalMinutes = 15;
        bool stopOnTerminate = false;
        bool enableHeadless = true;
        bool requiresNetwork = false;
        bool requiresBatteryNotLow = false;
        bool requiresStorageNotLow = false;
        bool requiresCharging = false;
        bool requiresDeviceIdle = false;

        QCborMap toCbor() const;
    };
    using TaskCallback = std::function<QCoro::Task<void>(QString taskId)>;

    virtual ~BackgroundFetch() = default;
    virtual QCoro::Task<void> configure(Config config, TaskCallback onFetch,
                                        TaskCallback onTimeout) = 0;
    virtual QCoro::Task<void> registerHeadlessTask(TaskCallback task) = 0;
    virtual QCoro::Task<void> finish(QString taskId) = 0;

    static std::shared_ptr<BackgroundFetch> overChannel(vellum::Messenger &messenger);
};

inline constexpr const char *kBackgroundFetchChannel = "ledgerwick/background_fetch";

} // namespace app
