// The overview's settings dialog's hook for tests and screenshots; included
// only by overview_settings_controller.cpp, the tests and the screenshot tool.
#pragma once

#include "accounts/dialogs/overview_settings_controller.h"

namespace app {

// Shows this user as signed in (with Google or not) without signing in.
void setUserForTesting(OverviewSettingsController &controller, const QVariantMap &user,
                       bool googleSignedIn);

} // namespace app
