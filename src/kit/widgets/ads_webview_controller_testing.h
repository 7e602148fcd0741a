// The sponsored page's hook for tests, which exercise the page without
// starting the web engine; included only by ads_webview_controller.cpp and
// the tests.
#pragma once

#include "kit/widgets/ads_webview_controller.h"

namespace app {

// What AdsWebViewController::buildHasWebView() answers from now on.
void setWebViewAvailableForTesting(bool available);

} // namespace app
