// The sponsored page trigger's hook for tests; included only by
// ad_triggers.cpp and the tests.
#pragma once

#include "kit/services/ad_triggers.h"

namespace app {

// As if no account screen had asked for the sponsored page yet.
void resetAdTriggersForTesting();

} // namespace app
