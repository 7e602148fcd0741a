// The start-up's hook for tests; included only by app_bootstrap.cpp and the
// tests.
#pragma once

#include "app/bootstrap/app_bootstrap.h"

namespace app {

// What AppBootstrap::services() answers from now on.
void setBootstrapServicesForTesting(BootstrapServices services);

} // namespace app
