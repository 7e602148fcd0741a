/*
 * Starts ad requests as flows that the caller neither waits for nor gets a result from; the
 * service object itself holds no state.
 */
#include "ad_trigger_service.h"

#include "ad_triggers.h"
#include "ads_service.h"
#include "app/ui/flow.h"

namespace app {

namespace {

// Catches exceptions inside the coroutine, because the screen that started it does not await it.
QCoro::Task<void> askQuietly()
{
    try {
        co_await AdsService::instance().showAdIfAllowed();
    } catch (...) {
        // Sponsored content never gets in the user's way.
    }
}

class AppAdTriggerService final : public AdTriggerService
{
public:
    void showOnFirstInteraction() override { startFlow(AdTriggers::showOnFirstInteraction()); }
    void showAdIfAllowed() override { startFlow(askQuietly()); }
};

} // namespace

std::shared_ptr<AdTriggerService> AdTriggerService::forApp()
{
    return std::make_shared<AppAdTriggerService>();
}

} // namespace app
