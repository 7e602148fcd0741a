#include "linux_window.h"

#include "common/register_all_plugins.h"
#include "common/window_geometry.h"
#include "termination_signals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <cstdio>

namespace host {

LinuxWindow::LinuxWindow(vellum::Project project, QObject *parent)
    : QObject(parent)
    , m_project(std::move(project))
{
}

LinuxWindow::~LinuxWindow()
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    if (auto *e = engine()) {
        VellumEngineSetNextFrameCallback(e, nullptr, nullptr);
    }
    m_controller.reset();
}

bool LinuxWindow::open(const QString &title, QPoint origin, QSize size)
{
    m_controller = std::make_unique<vellum::ViewController>(size.width(), size.height(), m_project);
    if (!*m_controller) {
        m_controller.reset();
        return false;
    }
    RegisterAllPlugins(m_controller->engine());
    RegisterLinuxOnlyPlugins(m_controller->engine());

    m_window = vellum::viewWindow(m_controller->view());
    m_window->setTitle(title);
    // A minimise box but no maximise box.
    m_window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
    place(origin, size);
    m_window->installEventFilter(this);

    VellumEngineSetNextFrameCallback(m_controller->engine(), &LinuxWindow::showOnFirstFrame, this);
    m_controller->forceRedraw();
    return true;
}

void LinuxWindow::place(QPoint origin, QSize size)
{
    // Qt geometry is already in device-independent pixels: scale 1 (96 dpi).
    std::optional<Rect> workArea;
    QScreen *screen = QGuiApplication::screenAt(origin);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        const QRect a = screen->availableGeometry();
        workArea = Rect{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
    }
    const Placement p =
        placeWindow(origin.x(), origin.y(), size.width(), size.height(), 96, workArea);
    setGeometryExpected(QRect(p.x, p.y, p.width, p.height));
}

void LinuxWindow::setGeometryExpected(const QRect &geometry)
{
    m_expectedSize = geometry.size();
    m_window->setGeometry(geometry);
}

void LinuxWindow::showOnFirstFrame(void *self)
{
    auto *w = static_cast<LinuxWindow *>(self);
    if (w->m_window) {
        w->m_window->showNormal();
        w->m_window->requestActivate();
    }
}

bool LinuxWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Resize) {
            holdShape(static_cast<QResizeEvent *>(event)->size());
        } else if (event->type() == QEvent::WindowStateChange &&
                   (m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            // Never maximised: back to the normal state once this change is done.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_window) {
                        m_window->showNormal();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void LinuxWindow::holdShape(const QSize &newSize)
{
    if (m_expectedSize) {
        const QSize expected = *std::exchange(m_expectedSize, std::nullopt);
        if (newSize == expected) {
            return; // our own placement or correction arriving
        }
        // The window manager kept another size than the one we asked for:
        // accept it rather than fight over it.
        m_insistedSize = newSize;
        return;
    }
    if (m_insistedSize && newSize == *m_insistedSize) {
        return;
    }
    m_insistedSize.reset();
    const QRect g = m_window->geometry();
    const Rect proposed{g.left(), g.top(), g.left() + newSize.width(), g.top() + newSize.height()};
    const Rect r = applySizingRule(proposed);
    if (r.width() == newSize.width() && r.height() == newSize.height()) {
        return;
    }
    setGeometryExpected(QRect(r.left, r.top, r.width(), r.height()));
}

int runLinuxHost(int argc, char **argv)
{
    vellum::Project project = vellum::Project::fromDataFolder("data");
    for (int i = 1; i < argc; ++i) {
        project.arguments.emplace_back(argv[i] ? argv[i] : "");
    }
    LinuxWindow window(project);
    if (!window.open(QStringLiteral("Ledgerwick"), QPoint(10, 10), QSize(450, 1010))) {
        std::fprintf(stderr, "Ledgerwick cannot start: the app's view could not be made "
                             "(data/app.so must be beside the program).\n");
        return 1;
    }
    if (qEnvironmentVariableIntValue("LEDGERWICK_CLOSE_AFTER_FIRST_FRAME_FOR_TESTING")) {
        QWindow *w = window.window();
        QObject::connect(
            qobject_cast<QQuickWindow *>(w), &QQuickWindow::frameSwapped, w,
            [w] { QMetaObject::invokeMethod(w, &QWindow::close, Qt::QueuedConnection); },
            Qt::QueuedConnection);
    }
    // A signal quits the loop like a closed window: the app below is torn
    // down as this function returns, writing what it holds.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, &terminations,
                     [](int signalNumber) {
                         std::fprintf(stderr, "Ledgerwick: signal %d, closing\n", signalNumber);
                         QCoreApplication::exit(0);
                     });
    if (!terminations.install()) {
        std::fprintf(stderr, "Ledgerwick: termination signals cannot be caught\n");
    }
    return VellumRunEventLoop();
}

} // namespace host
