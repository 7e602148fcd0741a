// What the screens ask of sponsored content, behind one interface so that
// pages can be tested without the ads service: the once-per-process trigger
// on a first user action, and a throttled ask (at most once per two hours,
// decided by the service).
#pragma once

#include <memory>

namespace app {

class AdTriggerService
{
public:
    virtual ~AdTriggerService() = default;
    // AdTriggers::showOnFirstInteraction, started and not awaited.
    virtual void showOnFirstInteraction() = 0;
    // AdsService::showAdIfAllowed on the shared service, started and not awaited.
    virtual void showAdIfAllowed() = 0;

    // The app's own: AdTriggers and AdsService::instance().
    static std::shared_ptr<AdTriggerService> forApp();
};

} // namespace app
