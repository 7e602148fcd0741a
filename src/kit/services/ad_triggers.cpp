/*
 * Lets one ask per process through to the ads service; later asks finish at once, even if the
 * first one failed.
 */
#include "ad_triggers.h"

#include "ad_triggers_testing.h"
#include "ads_service.h"

namespace app {

QCoro::Task<void> AdTriggers::showOnFirstInteraction()
{
    co_await showOnFirstInteraction(AdsService::instance());
}

QCoro::Task<void> AdTriggers::showOnFirstInteraction(AdsService &service)
{
    if (_triggered) {
        co_return;
    }
    // Set before the wait, so a second action during it asks nothing.
    _triggered = true;
    try {
        co_await service.showAdIfAllowed();
    } catch (...) {
        // Sponsored content never gets in the user's way.
    }
}

void resetAdTriggersForTesting()
{
    AdTriggers::_triggered = false;
}

} // namespace app
