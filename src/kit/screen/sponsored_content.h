// What the account screens ask of sponsored content: the shell asks the ads
// service after a swipe, the pages pull the once-per-process trigger on
// their first user actions. Injected through AppServices so that tests count
// the asks instead of pushing pages.
#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

namespace app {

class SponsoredContent
{
public:
    virtual ~SponsoredContent() = default;
    // AdsService::showAdIfAllowed on the app's one service.
    virtual QCoro::Task<bool> showAdIfAllowed() = 0;
    // AdTriggers::showOnFirstInteraction: only the first call of the process
    // reaches the service.
    virtual QCoro::Task<void> showOnFirstInteraction() = 0;

    // The app's own: AdsService::instance() and AdTriggers.
    static std::shared_ptr<SponsoredContent> forApp();
};

// Starts an ask without awaiting it; a failure is swallowed.
void askWithoutWaiting(QCoro::Task<bool> &&ask);
void askWithoutWaiting(QCoro::Task<void> &&ask);

} // namespace app
