// A small C++ wrapper over the engine's C interface for the programs.
#pragma once

#include "vellum/vellum.h"

#include <string>
#include <vector>

class QWindow;

namespace vellum {

// Where the app lives: relative paths resolve against the program's folder.
struct Project
{
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::string entryPoint; // empty: the app library's default entry function
    std::vector<std::string> arguments;

    // The layout of an install: <folder>/vellum_assets, <folder>/icudtl.dat,
    // <folder>/app.so (the same name on every system).
    static Project fromDataFolder(const std::string &folder)
    {
        Project p;
        p.assetsPath = folder + "/vellum_assets";
        p.icuDataPath = folder + "/icudtl.dat";
        p.appLibraryPath = folder + "/app.so";
        return p;
    }
};

class ViewController
{
public:
    ViewController(int width, int height, const Project &project)
    {
        std::vector<const char *> argv;
        for (const auto &a : project.arguments) {
            argv.push_back(a.c_str());
        }
        VellumProject p{};
        p.struct_size = sizeof(VellumProject);
        p.assets_path = project.assetsPath.c_str();
        p.icu_data_path = project.icuDataPath.c_str();
        p.app_library_path = project.appLibraryPath.c_str();
        p.entry_point = project.entryPoint.empty() ? nullptr : project.entryPoint.c_str();
        p.argc = static_cast<int>(argv.size());
        p.argv = argv.empty() ? nullptr : argv.data();
        m_controller = VellumViewControllerCreate(width, height, &p);
    }
    ~ViewController() { VellumViewControllerDestroy(m_controller); }
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    explicit operator bool() const { return m_controller && engine() && view(); }
    VellumViewControllerRef get() const { return m_controller; }
    VellumEngineRef engine() const
    {
        return m_controller ? VellumViewControllerGetEngine(m_controller) : nullptr;
    }
    VellumViewRef view() const
    {
        return m_controller ? VellumViewControllerGetView(m_controller) : nullptr;
    }
    void forceRedraw() { VellumViewControllerForceRedraw(m_controller); }

private:
    VellumViewControllerRef m_controller = nullptr;
};

// The Qt window behind a view (for programs that are Qt programs themselves).
VELLUM_EXPORT QWindow *viewWindow(VellumViewRef view);

} // namespace vellum
