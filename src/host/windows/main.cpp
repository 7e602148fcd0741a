// The Windows program: prepares the process, opens the main window with the
// engine in it and runs the message loop until the window is closed.
#include "common/test_seams.h"
#include "utils.h"
#include "vellum_window.h"

#include <objbase.h>
#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        host::AttachDebugConsole();
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    host::EngineProject project = host::EngineProject::fromDataFolder("data");
    project.arguments = host::CollectArguments();
    host::appendTestSeamArguments(project.arguments);

    host::VellumWindow window(std::move(project));
    if (!window.Open(L"Ledgerwick", {10, 10}, {450, 1010})) {
        return 1;
    }
    window.SetQuitWhenClosed(true);

    MSG message;
    // GetMessage answers -1 on an error; only a positive answer is a message.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    // The app may end itself with a code of its own; a closed window is 0.
    const int requested = window.RequestedExitCode();
    return requested >= 0 ? requested : 0;
}
