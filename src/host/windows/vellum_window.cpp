/*
 * Ties the engine's lifetime to that of the native window. Opening the window leads to OnCreated,
 * which starts a view controller at the client area's size, registers the plugins, embeds the view
 * and waits for a frame before showing anything. From then on the engine sees window messages
 * before the base class does. Every way down goes through releaseController, which saves the exit
 * code before the engine is gone.
 */
#include "vellum_window.h"

#include "common/register_all_plugins.h"
#include "system_timezone.h"

#include <utility>

namespace host {

// "data" gives "data\app.so" and so on; the arguments stay empty for the caller to fill.
EngineProject EngineProject::fromDataFolder(const std::string &dataFolder)
{
    EngineProject project;
    project.assetsPath = dataFolder + "\\vellum_assets";
    project.icuDataPath = dataFolder + "\\icudtl.dat";
    project.appLibraryPath = dataFolder + "\\app.so";
    return project;
}

VellumWindow::VellumWindow(EngineProject project)
    : project(std::move(project))
{
}

VellumWindow::~VellumWindow()
{
    // Needed here although the base destructor calls Teardown: by then the virtual OnDestroying
    // resolves to the base's empty version and would not release the controller.
    releaseController();
}

LRESULT VellumWindow::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept
{
    if (controller) {
        intptr_t result = 0;
        if (VellumViewControllerHandleTopLevelWindowMessage(controller, window, message, wparam,
                                                            lparam, &result)) {
            return result;
        }
    }
    // Tested again because messages also get here with no engine, during creation and after
    // release.
    if (message == WM_FONTCHANGE && controller) {
        VellumEngineReloadSystemFonts(VellumViewControllerGetEngine(controller));
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

bool VellumWindow::OnCreated()
{
    if (!Win32Window::OnCreated()) {
        return false;
    }
    const RECT area = ClientArea();

    // These pointers borrow from project.arguments, which must not change while argv is in use.
    std::vector<const char *> argv;
    argv.reserve(project.arguments.size());
    for (const std::string &argument : project.arguments) {
        argv.push_back(argument.c_str());
    }
    VellumProject description{};
    description.struct_size = sizeof(description);
    description.assets_path = project.assetsPath.c_str();
    description.icu_data_path = project.icuDataPath.c_str();
    description.app_library_path = project.appLibraryPath.c_str();
    description.entry_point = nullptr;
    description.argc = static_cast<int>(argv.size());
    description.argv = argv.data();

    releaseController();
    controller =
        VellumViewControllerCreate(area.right - area.left, area.bottom - area.top, &description);
    if (!controller) {
        return false;
    }
    VellumEngineRef engine = VellumViewControllerGetEngine(controller);
    VellumViewRef view = VellumViewControllerGetView(controller);
    // The controller is kept on this failure; OnDestroying or the destructor releases it.
    if (!engine || !view) {
        return false;
    }
    RegisterAllPlugins(engine);
    RegisterSystemTimezone(VellumEngineGetPluginRegistrar(engine, kSystemTimezonePluginName));
    EmbedContent(reinterpret_cast<HWND>(VellumViewGetNativeWindow(view)));

    // Set before the redraw is forced, so the frame that redraw produces can already show the
    // window. The lambda captures nothing, as a C callback requires, and gets the window through
    // the user pointer.
    VellumEngineSetNextFrameCallback(
        engine, [](void *self) { static_cast<VellumWindow *>(self)->ShowNormal(); }, this);
    VellumViewControllerForceRedraw(controller);
    return true;
}

void VellumWindow::OnDestroying()
{
    releaseController();
}

void VellumWindow::releaseController()
{
    if (!controller) {
        return;
    }
    // The member is cleared first, so messages that arrive while the controller is being destroyed
    // go straight to the base class, and a nested call returns at once.
    VellumViewControllerRef released = std::exchange(controller, nullptr);
    if (VellumEngineRef engine = VellumViewControllerGetEngine(released)) {
        const int code = VellumEngineRequestedExitCode(engine);
        // 0 is a real exit code; a negative one means no request and leaves the stored value
        // alone.
        if (code >= 0) {
            requestedExitCode = code;
        }
    }
    VellumViewControllerDestroy(released);
}

} // namespace host
