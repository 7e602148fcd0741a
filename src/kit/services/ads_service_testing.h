// The sponsored content service's hook for tests; included only by
// ads_service.cpp and the tests.
#pragma once

#include "kit/services/ads_service.h"

namespace app {

// Replaces the shared instance (AdsService::instance()) with a new one on
// these dependencies, its state fresh.
void resetAdsServiceForTesting(AdsServiceDependencies deps);

} // namespace app
