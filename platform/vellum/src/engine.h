// One engine: the app library, the QML engine, the view's window, the
// messenger and the plugin registrars.
#pragma once

#include "vellum/app.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <functional>
#include <map>
#include <memory>
#include <vector>
class QQmlEngine;
class QQuickWindow;

namespace vellum::internal {

class Engine;

class PluginRegistrarImpl final : public PluginRegistrar
{
public:
    PluginRegistrarImpl(Engine *engine, QString name);
    ~PluginRegistrarImpl() override;
    QString pluginName() const override { return m_name; }
    Messenger &messenger() override;
    QObject *context() override { return m_context.get(); }
    const char *nameUtf8() const { return m_nameUtf8.constData(); }

private:
    Engine *m_engine;
    QString m_name;
    QByteArray m_nameUtf8;
    std::unique_ptr<QObject> m_context;
};

struct EnginePaths
{
    QString assets;
    QString icuData;
    QString appLibrary;
    QString entryPoint;
};

class Engine final : public QObject, public AppBinding
{
    Q_OBJECT
public:
    // Loads the app library and makes the view; nullptr with *error set when
    // either fails. The entry function runs on a later turn of the event loop.
    static std::unique_ptr<Engine> create(int width, int height, const EnginePaths &paths,
                                          const QStringList &arguments, QString *error);
    // An engine without an app library, for app code that runs outside a host
    // (tests and tools).
    static std::unique_ptr<Engine> createStandalone();
    ~Engine() override;

    // AppBinding
    void deferFirstFrame() override;
    void allowFirstFrame() override;
    bool firstFrameAllowed() const override { return m_firstFrameReleased; }
    void addPostFrameCallback(std::function<void()> callback) override;
    bool runRootView(const QUrl &component,
                     const QList<QPair<QString, QObject *>> &contextObjects) override;
    Messenger &messenger() override { return *m_messenger; }
    QQmlEngine *qmlEngine() override { return m_qml; }
    QQuickWindow *window() override { return m_window; }
    QString assetPath(const QString &relative) const override;
    QStringList entryPointArguments() const override { return m_arguments; }
    void exitApp(int code) override;

    // For the host.
    void setNextFrameCallback(std::function<void()> callback);
    PluginRegistrarImpl *registrar(const QString &pluginName);
    int requestedExitCode() const { return m_exitCode; }
    void forceRedraw();
    void reloadSystemFonts();
    QString icuDataPath() const { return m_paths.icuData; }
    QQuickItem *rootItem() const { return m_root; }

private:
    Engine(int width, int height, EnginePaths paths, QStringList arguments);
    void runEntry();
    void markBuilt();
    void maybeReleaseFirstFrame();
    void schedulePostFrameCallbacks();
    void runPostFrameCallbacks();
    void fireNextFrameCallback();

    EnginePaths m_paths;
    QStringList m_arguments;
    QLibrary m_library;
    void (*m_entry)() = nullptr;

    LocalMessenger *m_messenger = nullptr;
    QQmlEngine *m_qml = nullptr;
    QQuickWindow *m_window = nullptr;
    QPointer<QQuickItem> m_root;

    int m_deferCount = 0;
    bool m_allowRequested = false;
    bool m_built = false;
    bool m_firstFrameReleased = false;
    std::vector<std::function<void()>> m_postFrameCallbacks;
    bool m_postFrameScheduled = false;
    std::function<void()> m_nextFrameCallback;
    QMetaObject::Connection m_nextFrameConnection;

    std::map<QString, std::unique_ptr<PluginRegistrarImpl>> m_registrars;
    int m_exitCode = -1;
};

// The folder of the running program, read from the system (not the working folder).
QString programFolder();
// The exit code the last app asked for, or -1.
int lastRequestedExitCode();

} // namespace vellum::internal
