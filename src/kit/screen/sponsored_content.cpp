/*
 * Connects the SponsoredContent interface to the app's ads service and trigger, and lets callers
 * start an ask without waiting. askWithoutWaiting passes the task to a swallow coroutine, which
 * awaits it and drops both result and exception.
 */
#include "sponsored_content.h"

#include "kit/services/ad_triggers.h"
#include "kit/services/ads_service.h"

namespace app {

namespace {

class AppSponsoredContent final : public SponsoredContent
{
public:
    QCoro::Task<bool> showAdIfAllowed() override
    {
        co_return co_await AdsService::instance().showAdIfAllowed();
    }
    QCoro::Task<void> showOnFirstInteraction() override
    {
        co_await AdTriggers::showOnFirstInteraction();
    }
};

// Taken by value, so the task lives in this coroutine's frame until it finishes.
QCoro::Task<void> swallow(QCoro::Task<bool> ask)
{
    try {
        co_await std::move(ask);
    } catch (...) {
        // Sponsored content never gets in the user's way.
    }
}

QCoro::Task<void> swallow(QCoro::Task<void> ask)
{
    try {
        co_await std::move(ask);
    } catch (...) {
    }
}

} // namespace

std::shared_ptr<SponsoredContent> SponsoredContent::forApp()
{
    return std::make_shared<AppSponsoredContent>();
}

void askWithoutWaiting(QCoro::Task<bool> &&ask)
{
    swallow(std::move(ask));
}

void askWithoutWaiting(QCoro::Task<void> &&ask)
{
    swallow(std::move(ask));
}

} // namespace app
