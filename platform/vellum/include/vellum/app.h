// The engine's interface for the app library (data/app.so).
//
// The app library exports one entry function, declared with VELLUM_APP_ENTRY.
// The engine calls it once on the event loop; it starts the app's start-up
// and returns at once.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QQmlEngine;
class QQuickWindow;
class QObject;

#if defined(_WIN32)
#define VELLUM_APP_EXPORT __declspec(dllexport)
#else
#define VELLUM_APP_EXPORT __attribute__((visibility("default")))
#endif

// The entry function's name the engine looks up in the app library.
#define VELLUM_APP_ENTRY_NAME "vellum_app_main"
#define VELLUM_APP_ENTRY extern "C" VELLUM_APP_EXPORT void vellum_app_main()

namespace vellum {

class Messenger;

class AppBinding
{
public:
    // The binding of the running engine. Valid once the engine has called the
    // entry function; ensureInitialized() exists so app code reads like the
    // start-up sequence it implements.
    static AppBinding &ensureInitialized();
    static AppBinding *instance();

    virtual ~AppBinding() = default;

    // The first frame: held back while deferred, reported to the host once allowed.
    virtual void deferFirstFrame() = 0;
    virtual void allowFirstFrame() = 0;
    virtual bool firstFrameAllowed() const = 0;
    // Runs callback once, on the next turn of the event loop after the next build.
    virtual void addPostFrameCallback(std::function<void()> callback) = 0;

    // Loads a QML component into the view as its root item. Context properties
    // (name, object) are set on the root context before the component is created.
    virtual bool runRootView(const QUrl &component,
                             const QList<QPair<QString, QObject *>> &contextObjects = {}) = 0;

    virtual Messenger &messenger() = 0;
    virtual QQmlEngine *qmlEngine() = 0;
    virtual QQuickWindow *window() = 0;
    // Absolute path of a file under the asset folder.
    virtual QString assetPath(const QString &relative) const = 0;
    virtual QStringList entryPointArguments() const = 0;
    // Ends the event loop; the host returns code as the process exit code.
    virtual void exitApp(int code) = 0;

protected:
    static void setInstance(AppBinding *binding);
};

} // namespace vellum
