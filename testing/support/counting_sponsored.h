// Counts what the account screens ask of sponsored content.
#pragma once

#include "kit/screen/sponsored_content.h"

namespace testsupport {

class CountingSponsored final : public app::SponsoredContent
{
public:
    // adShown: what each ask answers (whether an ad was shown).
    explicit CountingSponsored(bool adShown = true)
        : m_adShown(adShown)
    {
    }
    QCoro::Task<bool> showAdIfAllowed() override
    {
        ++adAsks;
        co_return m_adShown;
    }
    QCoro::Task<void> showOnFirstInteraction() override
    {
        ++firstInteractionCalls;
        co_return;
    }

    int adAsks = 0;
    int firstInteractionCalls = 0;

private:
    bool m_adShown;
};

} // namespace testsupport
