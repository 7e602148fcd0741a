// The once-per-process trigger of the sponsored page, called by the account
// screens on their first user actions.
#pragma once

#include <qcoro/qcorotask.h>

namespace app {

class AdsService;

class AdTriggers
{
public:
    // Only the first call of the process asks the service; the two-hour rule
    // still applies to it. Never fails.
    static QCoro::Task<void> showOnFirstInteraction();
    static QCoro::Task<void> showOnFirstInteraction(AdsService &service);

    static bool triggered() { return _triggered; }

private:
    // Tests start each case untriggered (ad_triggers_testing.h).
    friend void resetAdTriggersForTesting();

    static inline bool _triggered = false;
};

} // namespace app
