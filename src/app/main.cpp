// The app library's entry function: the engine calls it once on its event
// loop. It holds the first frame back and starts the root view, which
// releases the frame after its first build.
#include "app/app.h"
#include "vellum/app.h"

#include <QQmlEngine>

VELLUM_APP_ENTRY
{
    auto &binding = vellum::AppBinding::ensureInitialized();
    binding.deferFirstFrame();
    auto *root = new app::CoinvaleApp(binding, binding.qmlEngine());
    if (!root->build()) {
        binding.exitApp(1);
    }
}
