// Counts what the account screens ask of sponsored content.
#pragma once

#include "kit/screen/sponsored_content.h"

class CountingSponsored final : public app::SponsoredContent
{
public:
    QCoro::Task<bool> showAdIfAllowed() override
    {
        ++adAsks;
        co_return true;
    }
    QCoro::Task<void> showOnFirstInteraction() override
    {
        ++firstInteractionCalls;
        co_return;
    }

    int adAsks = 0;
    int firstInteractionCalls = 0;
};
