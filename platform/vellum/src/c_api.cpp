// The flat C interface of the engine.
#include "engine.h"
#include "vellum/plugin_registrar.h"
#include "vellum/vellum.h"
#include "vellum/view_controller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QScreen>
#include <cstdio>
#include <iostream>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

using vellum::internal::Engine;

struct VellumViewControllerT
{
    std::unique_ptr<Engine> engine;
};

namespace {

// Whether the machine has a GPU the scene graph could draw with. Without
// one, OpenGL is Mesa's software rasteriser, which maps a compiler of its
// own (tens of MiB resident) to do what Qt Quick's own software renderer
// does for this program's flat screens at no such cost.
bool hasRenderNode()
{
#if defined(Q_OS_LINUX)
    const QDir dri(QStringLiteral("/dev/dri"));
    const QStringList nodes = dri.entryList({QStringLiteral("renderD*")}, QDir::System);
    for (const QString &node : nodes) {
        if (::access(QFile::encodeName(dri.filePath(node)).constData(), R_OK | W_OK) == 0) {
            return true;
        }
    }
    return false;
#else
    return true;
#endif
}

// The scene graph the windows draw with: OpenGL where there is a GPU (the web
// view shares its context), Qt Quick's software renderer where there is none.
// A backend chosen in the environment is left to Qt.
void chooseSceneGraph()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        return;
    }
    if (hasRenderNode()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        return;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Nor does the X11 platform load OpenGL for the shared context the
    // attribute above asks for: the web view draws in software all the same.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
}

// The one application object of the process. QApplication rather than
// QGuiApplication: chart views need widgets.
void ensureApplication()
{
    if (QCoreApplication::instance()) {
        return;
    }
    // Read the program's folder while nothing has changed the working folder.
    static QByteArray program =
        (vellum::internal::programFolder() + QStringLiteral("/Ledgerwick")).toLocal8Bit();
    static char *argv[] = {program.data(), nullptr};
    static int argc = 1;
    // What a web view needs of the application, set before the application
    // object exists: one shared OpenGL context. The web engine itself is
    // loaded only with the first web view (its QML module is imported by the
    // one page that shows one), so a start that shows no web page never maps
    // it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    chooseSceneGraph();
    new QApplication(argc, argv);
}

QString resolve(const char *path)
{
    if (!path || !*path) {
        return {};
    }
    const QString p = QString::fromUtf8(path);
    if (QDir::isAbsolutePath(p)) {
        return QDir::cleanPath(p);
    }
    return QDir::cleanPath(vellum::internal::programFolder() + QLatin1Char('/') + p);
}

Engine *engineOf(VellumEngineRef ref)
{
    return reinterpret_cast<Engine *>(ref);
}

} // namespace

extern "C" {

VellumViewControllerRef VellumViewControllerCreate(int width, int height,
                                                   const VellumProject *project)
{
    if (!project || project->struct_size < sizeof(VellumProject)) {
        std::fprintf(stderr, "The engine was given no project\n");
        return nullptr;
    }
    vellum::internal::programFolder();
    ensureApplication();

    vellum::internal::EnginePaths paths;
    paths.assets = resolve(project->assets_path);
    paths.icuData = resolve(project->icu_data_path); // carried only: Qt uses the system's ICU
    paths.appLibrary = resolve(project->app_library_path);
    paths.entryPoint = project->entry_point ? QString::fromUtf8(project->entry_point) : QString();
    QStringList arguments;
    for (int i = 0; i < project->argc && project->argv; ++i) {
        arguments << QString::fromUtf8(project->argv[i] ? project->argv[i] : "");
    }

    QString error;
    auto engine = Engine::create(width, height, paths, arguments, &error);
    if (!engine) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return nullptr;
    }
    return new VellumViewControllerT{std::move(engine)};
}

void VellumViewControllerDestroy(VellumViewControllerRef controller)
{
    delete controller;
}

VellumEngineRef VellumViewControllerGetEngine(VellumViewControllerRef controller)
{
    return controller ? reinterpret_cast<VellumEngineRef>(controller->engine.get()) : nullptr;
}

VellumViewRef VellumViewControllerGetView(VellumViewControllerRef controller)
{
    return controller ? reinterpret_cast<VellumViewRef>(controller->engine->window()) : nullptr;
}

bool VellumViewControllerHandleTopLevelWindowMessage(VellumViewControllerRef, void *, unsigned int,
                                                     uintptr_t, intptr_t, intptr_t *)
{
    // Qt handles its own windows' messages; nothing is taken from the host.
    return false;
}

void VellumViewControllerForceRedraw(VellumViewControllerRef controller)
{
    if (controller) {
        controller->engine->forceRedraw();
    }
}

uintptr_t VellumViewGetNativeWindow(VellumViewRef view)
{
    return view ? static_cast<uintptr_t>(reinterpret_cast<QQuickWindow *>(view)->winId()) : 0;
}

void VellumEngineReloadSystemFonts(VellumEngineRef engine)
{
    if (engine) {
        engineOf(engine)->reloadSystemFonts();
    }
}

void VellumEngineSetNextFrameCallback(VellumEngineRef engine, void (*callback)(void *user_data),
                                      void *user_data)
{
    if (!engine) {
        return;
    }
    if (!callback) {
        engineOf(engine)->setNextFrameCallback({});
        return;
    }
    engineOf(engine)->setNextFrameCallback([callback, user_data] { callback(user_data); });
}

VellumPluginRegistrarRef VellumEngineGetPluginRegistrar(VellumEngineRef engine,
                                                        const char *plugin_name)
{
    if (!engine || !plugin_name) {
        return nullptr;
    }
    return reinterpret_cast<VellumPluginRegistrarRef>(
        engineOf(engine)->registrar(QString::fromUtf8(plugin_name)));
}

int VellumEngineRequestedExitCode(VellumEngineRef engine)
{
    return engine ? engineOf(engine)->requestedExitCode() : -1;
}

int VellumRunEventLoop(void)
{
    if (!QCoreApplication::instance()) {
        return 0;
    }
    const int code = QCoreApplication::exec();
    const int requested = vellum::internal::lastRequestedExitCode();
    return requested >= 0 ? requested : code;
}

void VellumResyncOutputStreams(void)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

unsigned int VellumGetDpiForMonitor(uintptr_t monitor)
{
    if (!qGuiApp) {
        return 96;
    }
    // 0 is the primary screen, n the n-th screen.
    QScreen *screen = QGuiApplication::primaryScreen();
    const auto screens = QGuiApplication::screens();
    if (monitor > 0 && monitor <= uintptr_t(screens.size())) {
        screen = screens.at(int(monitor - 1));
    }
    if (!screen) {
        return 96;
    }
    return static_cast<unsigned>(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

const char *VellumPluginRegistrarGetName(VellumPluginRegistrarRef registrar)
{
    return registrar
               ? reinterpret_cast<vellum::internal::PluginRegistrarImpl *>(registrar)->nameUtf8()
               : "";
}

struct VellumMessageReplyT
{
    vellum::Messenger::BinaryReply reply;
};

void VellumPluginRegistrarSetMessageHandler(VellumPluginRegistrarRef registrar, const char *channel,
                                            VellumMessageHandler handler, void *user_data)
{
    auto *plugin = vellum::PluginRegistrar::from(registrar);
    if (!plugin || !channel) {
        return;
    }
    const QString name = QString::fromUtf8(channel);
    if (!handler) {
        plugin->messenger().setBinaryHandler(name, {});
        return;
    }
    plugin->messenger().setBinaryHandler(
        name,
        [handler, user_data](const QByteArray &message, vellum::Messenger::BinaryReply reply) {
            // The host answers exactly once through VellumMessageReplySend, which
            // also frees the reply object.
            auto *replyObject = new VellumMessageReplyT{std::move(reply)};
            handler(reinterpret_cast<const uint8_t *>(message.constData()),
                    static_cast<size_t>(message.size()), replyObject, user_data);
        });
}

void VellumMessageReplySend(VellumMessageReplyRef reply, const uint8_t *data, size_t size)
{
    if (!reply) {
        return;
    }
    std::unique_ptr<VellumMessageReplyT> owned(reply);
    owned->reply(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
}

} // extern "C"

QWindow *vellum::viewWindow(VellumViewRef view)
{
    return reinterpret_cast<QQuickWindow *>(view);
}
