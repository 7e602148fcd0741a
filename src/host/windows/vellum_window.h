// The main window with the engine's view in it. The engine is started when
// the window has been created; the window is shown on the engine's first
// frame, so it appears with the app's first real screen.
#pragma once

#include "vellum/vellum.h"
#include "win32_window.h"

#include <string>
#include <vector>

namespace host {

// Where the app lives, handed to the engine as it is.
struct EngineProject
{
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::vector<std::string> arguments;

    // The three paths under the given data folder (relative to the program).
    static EngineProject fromDataFolder(const std::string &dataFolder);
};

class VellumWindow : public Win32Window
{
public:
    explicit VellumWindow(EngineProject project);
    ~VellumWindow() override;

    // The exit code the app asked the engine for, or -1 when it asked none.
    // Kept when the engine is released with the window.
    int RequestedExitCode() const { return requestedExitCode; }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                          LPARAM lparam) noexcept override;
    bool OnCreated() override;
    void OnDestroying() override;

private:
    void releaseController();

    EngineProject project;
    VellumViewControllerRef controller = nullptr;
    int requestedExitCode = -1;
};

} // namespace host
