// The settings page's hook for tests; included only by settings_page_model.cpp
// and the tests.
#pragma once

#include "accounts/pages/settings_page_model.h"

namespace app {

// How long work runs before its spinner shows (tests make it 0).
void setProgressDelayMsForTesting(SettingsPageModel &model, int ms);

} // namespace app
