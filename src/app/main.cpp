// The app library's entry function: the engine calls it once on its event
// loop. It holds the first frame back and starts the app with the test seams
// the program passed in its arguments; the root view releases the frame after
// its first build.
#include "app/app_start.h"
#include "app/test_seams.h"
#include "vellum/app.h"

VELLUM_APP_ENTRY
{
    auto &binding = vellum::AppBinding::ensureInitialized();
    binding.deferFirstFrame();
    // The system bars' style matters only where there are system bars: not
    // on a desktop.
    app::runApp(binding, app::TestSeams::fromEntryArguments(binding.entryPointArguments()));
}
