/*
 * Runs one app library inside a Qt process: the constructor makes the messenger, the QML engine
 * and an unshown window, and create() resolves the library's entry function and queues it for the
 * event loop. That function reaches the engine through the global binding and calls runRootView,
 * which builds the QML root, fits it to the window and marks the engine as built. Two gates depend
 * on that state: the release of the first frame, also held by a defer count, and the post-frame
 * callbacks. Engine work is handed on through queued calls, so it needs a running event loop on
 * the engine's thread.
 */
#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <exception>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <filesystem>
#endif

namespace vellum {

namespace {
// Not owned. An engine puts itself here when it is made and its destructor takes it out.
AppBinding *g_binding = nullptr;
// Owns only the engine made by ensureInitialized; one from Engine::create belongs to its caller.
std::unique_ptr<internal::Engine> g_standalone;
// Kept outside the engine so that VellumRunEventLoop can read it without a handle; -1 means no
// exit was asked for.
int g_lastExitCode = -1;

// App code runs from the event loop: nothing it throws may unwind into Qt.
template<typename F> void runGuarded(const char *what, F &&f)
{
    // A failure ends only this call: runPostFrameCallbacks still goes on to its next callback.
    try {
        f();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s failed\n", what);
    }
}

void polishTree(QQuickItem *item)
{
    // Layouts settle in their polish; do it now so the first frame shown
    // already has its final geometry.
    item->ensurePolished();
    // Read after the item's own polish, so children which that polish adds are visited too.
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        polishTree(child);
    }
}
} // namespace

AppBinding &AppBinding::ensureInitialized()
{
    if (!g_binding) {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            qFatal("The app binding needs a QGuiApplication (or an engine started by a host)");
        }
        // createStandalone sets g_binding itself, which is what makes the dereference below valid.
        g_standalone = internal::Engine::createStandalone();
        // Goes with the application object, before Qt's own clean-up.
        qAddPostRoutine([] { g_standalone.reset(); });
    }
    return *g_binding;
}

AppBinding *AppBinding::instance()
{
    return g_binding;
}

void AppBinding::setInstance(AppBinding *binding)
{
    g_binding = binding;
}

PluginRegistrar *PluginRegistrar::from(VellumPluginRegistrarRef ref)
{
    // The handle was made from a PluginRegistrarImpl pointer, so it must be cast back to that type
    // before the conversion to its base. A null handle stays null.
    return reinterpret_cast<internal::PluginRegistrarImpl *>(ref);
}

namespace internal {

QString programFolder()
{
    // Worked out once, on the first call, and then kept. VellumViewControllerCreate calls this
    // before it makes the application object.
    static const QString folder = [] {
#if defined(_WIN32)
        wchar_t buffer[32768];
        const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
        return QFileInfo(QString::fromWCharArray(buffer, int(n))).absolutePath();
#elif defined(__linux__)
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            return QFileInfo(QString::fromStdString(exe.string())).absolutePath();
        }
        // Last resort when the link cannot be read: the working folder as it is at the first call.
        return QDir::currentPath();
#else
        return QCoreApplication::applicationDirPath();
#endif
    }();
    return folder;
}

int lastRequestedExitCode()
{
    return g_lastExitCode;
}

// --- PluginRegistrarImpl ---

PluginRegistrarImpl::PluginRegistrarImpl(Engine *engine, QString name)
    : m_engine(engine)
    , m_name(std::move(name))
    , m_nameUtf8(m_name.toUtf8())
    , m_context(std::make_unique<QObject>())
{
    m_context->setObjectName(QStringLiteral("plugin:") + m_name);
}

PluginRegistrarImpl::~PluginRegistrarImpl() = default;

Messenger &PluginRegistrarImpl::messenger()
{
    return m_engine->messenger();
}

// --- Engine ---

Engine::Engine(int width, int height, EnginePaths paths, QStringList arguments)
    : m_paths(std::move(paths))
    , m_arguments(std::move(arguments))
{
    m_messenger = new LocalMessenger(this);
    m_qml = new QQmlEngine(this);
    // Modules compiled into the app library keep their files here.
    m_qml->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Has no parent, unlike the messenger and the QML engine, so the destructor must delete it.
    m_window = new QQuickWindow();
    // A size of 0 by -5 becomes 1 by 1.
    m_window->resize(width > 0 ? width : 1, height > 0 ? height : 1);
    // The view's window is created here but shown by the host, after the
    // first frame has been released.
    m_window->create();
    QObject::connect(m_qml, &QQmlEngine::quit, this, [this] { exitApp(0); });
    QObject::connect(m_qml, &QQmlEngine::exit, this, [this](int code) { exitApp(code); });
}

std::unique_ptr<Engine> Engine::create(int width, int height, const EnginePaths &paths,
                                       const QStringList &arguments, QString *error)
{
    // Each early return below destroys this engine before it was published, so an existing binding
    // stays as it was.
    std::unique_ptr<Engine> engine(new Engine(width, height, paths, arguments));
    engine->m_library.setFileName(paths.appLibrary);
    if (!QFileInfo::exists(paths.appLibrary)) {
        *error = QStringLiteral("The app library %1 does not exist").arg(paths.appLibrary);
        return nullptr;
    }
    if (!engine->m_library.load()) {
        *error = QStringLiteral("The app library %1 cannot be loaded: %2")
                     .arg(paths.appLibrary, engine->m_library.errorString());
        return nullptr;
    }
    const QString entryName =
        paths.entryPoint.isEmpty() ? QStringLiteral(VELLUM_APP_ENTRY_NAME) : paths.entryPoint;
    engine->m_entry = reinterpret_cast<void (*)()>(engine->m_library.resolve(entryName.toUtf8()));
    if (!engine->m_entry) {
        *error = QStringLiteral("The app library %1 has no entry function %2")
                     .arg(paths.appLibrary, entryName);
        return nullptr;
    }
    // Published before the entry function can run, since app code finds its engine through the
    // binding.
    setInstance(engine.get());
    // Queued so that the host gets its controller back first and can register plugins and a
    // next-frame callback before app code starts.
    QMetaObject::invokeMethod(engine.get(), &Engine::runEntry, Qt::QueuedConnection);
    return engine;
}

std::unique_ptr<Engine> Engine::createStandalone()
{
    std::unique_ptr<Engine> engine(new Engine(450, 975, {}, {}));
    setInstance(engine.get());
    return engine;
}

Engine::~Engine()
{
    // A newer engine may have taken the binding over; then it must stay.
    if (g_binding == this) {
        setInstance(nullptr);
    }
    // Plugins first: their objects may still hold the messenger.
    m_registrars.clear();
    // The root goes before the window it sits in and the QML engine that made it. The pointer is
    // null if the root is already gone, and deleting null does nothing.
    delete m_root.data();
    delete m_window;
    delete m_qml;
    m_qml = nullptr;
    // The library stays loaded: code and types it registered may still be
    // referenced until the process ends.
}

void Engine::runEntry()
{
    runGuarded("The app's entry function", m_entry);
}

// --- first frame and post-frame callbacks ---

void Engine::deferFirstFrame()
{
    // Once the first frame is released it cannot be held back again.
    if (!m_firstFrameReleased) {
        ++m_deferCount;
    }
}

// Each call undoes one deferral. After two deferrals, the first call leaves the count at 1 and
// releases nothing; the second brings it to 0 and releases the frame, even if no root view is
// built yet. A call without a deferral leaves the count at 0.
void Engine::allowFirstFrame()
{
    if (m_deferCount > 0) {
        --m_deferCount;
    }
    m_allowRequested = true;
    maybeReleaseFirstFrame();
}

void Engine::markBuilt()
{
    m_built = true;
    schedulePostFrameCallbacks();
    maybeReleaseFirstFrame();
}

void Engine::maybeReleaseFirstFrame()
{
    // Releases once, when no deferral is left and either a root view is built or the app has
    // allowed the frame.
    if (m_firstFrameReleased || m_deferCount > 0 || !(m_built || m_allowRequested)) {
        return;
    }
    m_firstFrameReleased = true;
    if (m_nextFrameCallback) {
        QMetaObject::invokeMethod(this, &Engine::fireNextFrameCallback, Qt::QueuedConnection);
    }
}

void Engine::addPostFrameCallback(std::function<void()> callback)
{
    if (!callback) {
        return;
    }
    m_postFrameCallbacks.push_back(std::move(callback));
    // Before the first build they wait for it.
    if (m_built) {
        schedulePostFrameCallbacks();
    }
}

void Engine::schedulePostFrameCallbacks()
{
    // One queued run serves all callbacks added before it starts.
    if (m_postFrameScheduled || m_postFrameCallbacks.empty()) {
        return;
    }
    m_postFrameScheduled = true;
    QMetaObject::invokeMethod(this, &Engine::runPostFrameCallbacks, Qt::QueuedConnection);
}

void Engine::runPostFrameCallbacks()
{
    // The flag is cleared and the list emptied before anything runs, so a callback that adds
    // another one schedules a new turn and does not change the list being walked.
    m_postFrameScheduled = false;
    auto callbacks = std::exchange(m_postFrameCallbacks, {});
    for (auto &callback : callbacks) {
        runGuarded("A post-frame callback", callback);
    }
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    // A new callback replaces the one still waiting; an empty one just cancels it.
    QObject::disconnect(m_nextFrameConnection);
    m_nextFrameCallback = std::move(callback);
    if (!m_nextFrameCallback || !m_firstFrameReleased) {
        // Fired when the first frame is released.
        return;
    }
    if (m_window->isExposed()) {
        // Qt may emit frameSwapped on its render thread; the queued connection brings the call
        // back to the engine's thread.
        m_nextFrameConnection =
            QObject::connect(m_window, &QQuickWindow::frameSwapped, this,
                             &Engine::fireNextFrameCallback, Qt::QueuedConnection);
        // An idle scene draws nothing by itself, so a frame has to be asked for.
        m_window->update();
    } else {
        // A hidden window draws no frame; the next turn is its next frame.
        QMetaObject::invokeMethod(this, &Engine::fireNextFrameCallback, Qt::QueuedConnection);
    }
}

void Engine::fireNextFrameCallback()
{
    QObject::disconnect(m_nextFrameConnection);
    // Taken out before the call, so it fires once and may itself set the next callback.
    if (auto callback = std::exchange(m_nextFrameCallback, {})) {
        callback();
    }
}

// --- the root view ---

bool Engine::runRootView(const QUrl &component,
                         const QList<QPair<QString, QObject *>> &contextObjects)
{
    // Set before the component is created, so its bindings find these names when first evaluated.
    for (const auto &[name, object] : contextObjects) {
        m_qml->rootContext()->setContextProperty(name, object);
    }
    QQmlComponent qmlComponent(m_qml, component);
    QObject *object = qmlComponent.isError() ? nullptr : qmlComponent.create();
    if (!object) {
        std::fprintf(stderr, "The root view %s cannot be made:\n",
                     qPrintable(component.toString()));
        const auto errors = qmlComponent.errors();
        for (const auto &e : errors) {
            std::fprintf(stderr, "  %s\n", qPrintable(e.toString()));
        }
        return false;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        std::fprintf(stderr, "The root view %s is not an item\n", qPrintable(component.toString()));
        delete object;
        return false;
    }
    // The old root goes only now, so a failed call leaves the current view in place.
    delete m_root.data();
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // The root item fills the window; it follows the window's own size, as
    // the content item is sized only once the window is shown.
    item->setParentItem(m_window->contentItem());
    item->setSize(m_window->size());
    // With the item as context, both connections end when it is deleted, and a replaced root is
    // never resized.
    QObject::connect(m_window, &QWindow::widthChanged, item, [item](int w) { item->setWidth(w); });
    QObject::connect(m_window, &QWindow::heightChanged, item,
                     [item](int h) { item->setHeight(h); });
    m_root = item;
    // Must come before markBuilt, which may release the first frame.
    polishTree(item);
    markBuilt();
    return true;
}

QString Engine::assetPath(const QString &relative) const
{
    return QDir(m_paths.assets).filePath(relative);
}

void Engine::exitApp(int code)
{
    // The engine's copy answers VellumEngineRequestedExitCode; the global one outlives the engine.
    // After exitApp(3), VellumRunEventLoop returns 3.
    m_exitCode = code;
    g_lastExitCode = code;
    QCoreApplication::exit(code);
}

void Engine::forceRedraw()
{
    m_window->update();
}

void Engine::reloadSystemFonts()
{
    // Qt reads the system's fonts through fontconfig itself; what is left is
    // telling the views that fonts changed so text is laid out again.
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        // Qt deletes a posted event after delivery, so every receiver needs its own.
        QCoreApplication::postEvent(window, new QEvent(QEvent::ApplicationFontChange));
    }
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::ApplicationFontChange));
    m_window->update();
}

PluginRegistrarImpl *Engine::registrar(const QString &pluginName)
{
    // The first request for a name creates an empty slot, filled below. Later requests get the
    // same registrar, which lives until the engine is destroyed.
    auto &slot = m_registrars[pluginName];
    if (!slot) {
        slot = std::make_unique<PluginRegistrarImpl>(this, pluginName);
    }
    return slot.get();
}

} // namespace internal
} // namespace vellum
