// The overview's page actions' hook for tests; included only by
// account_overview_page_actions.cpp and the tests.
#pragma once

#include "accounts/dialogs/account_overview_page_actions.h"

namespace app {

// How long work runs before its spinner shows (tests make it 0).
void setProgressDelayMsForTesting(AccountOverviewPageActions &actions, int ms);

} // namespace app
