#include "linux_window.h"

#include "common/register_all_plugins.h"
#include "common/test_seams.h"
#include "common/window_geometry.h"
#include "freed_memory.h"
#include "termination_signals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <cstdio>
#include <xcb/xcb.h>

namespace host {

LinuxWindow::LinuxWindow(vellum::Project project, QObject *parent)
    : QObject(parent)
    , m_project(std::move(project))
{
}

LinuxWindow::~LinuxWindow()
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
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
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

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
    m_normalGeometry = QRect(p.x, p.y, p.width, p.height);
    setGeometryExpected(m_normalGeometry);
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
        } else if (event->type() == QEvent::Move) {
            noteNormalGeometry(false);
        } else if (event->type() == QEvent::WindowStateChange) {
            refuseMaximised();
        }
    }
    return QObject::eventFilter(watched, event);
}

namespace {

constexpr Qt::WindowStates kMaximised = Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

void LinuxWindow::refuseMaximised()
{
    const Qt::WindowStates states = m_window->windowStates();
    if (states & kMaximised) {
        // Never maximised, whether by the manager's button, a double-click on
        // the caption or its menu: back to the normal state once this change
        // is done, and then to the size and place the window had.
        m_restoring = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_window) {
                    m_window->showNormal();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    if (!m_restoring || (states & Qt::WindowMinimized)) {
        return;
    }
    // The manager may bring it back anywhere (a correction sent while it was
    // maximised can have become its size to restore).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_window || (m_window->windowStates() & kMaximised) || !m_restoring) {
                return;
            }
            m_restoring = false;
            if (m_window->geometry().size() != m_normalGeometry.size()) {
                setGeometryExpected(m_normalGeometry);
            } else if (m_window->geometry() != m_normalGeometry) {
                m_window->setGeometry(m_normalGeometry); // a move: no size to expect
            }
        },
        Qt::QueuedConnection);
}

void LinuxWindow::noteNormalGeometry(bool sizeChanged)
{
    if (m_restoring || m_expectedSize || m_window->windowStates() != Qt::WindowNoState) {
        return;
    }
    // A move alone keeps the size: one that comes with a new size is the
    // manager's (a maximise moves and sizes at once) until the size is kept.
    if (sizeChanged || m_window->geometry().size() == m_normalGeometry.size()) {
        m_normalGeometry = m_window->geometry();
    }
}

bool LinuxWindow::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_window) {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) {
        return false;
    }
    const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
    // Only while Qt still holds that window: when Qt destroys its own (a
    // close), the handle has gone before the notice arrives.
    if (m_window->handle() && destroyed->window == m_window->winId()) {
        emit destroyedFromOutside();
    }
    return false;
}

void LinuxWindow::holdShape(const QSize &newSize)
{
    if (m_restoring || (m_window->windowStates() & kMaximised)) {
        // A maximise is undone as a whole (refuseMaximised), not reshaped.
        m_expectedSize.reset();
        return;
    }
    if (m_expectedSize) {
        const QSize expected = *std::exchange(m_expectedSize, std::nullopt);
        if (newSize != expected) {
            // The window manager kept another size than the one we asked
            // for: accept it rather than fight over it.
            m_insistedSize = newSize;
        }
        // Our own placement or correction arriving, or the manager's answer.
        noteNormalGeometry(true);
        return;
    }
    if (m_insistedSize && newSize == *m_insistedSize) {
        noteNormalGeometry(true);
        return;
    }
    m_insistedSize.reset();
    const QRect g = m_window->geometry();
    const Rect proposed{g.left(), g.top(), g.left() + newSize.width(), g.top() + newSize.height()};
    const Rect r = applySizingRule(proposed);
    if (r.width() == newSize.width() && r.height() == newSize.height()) {
        noteNormalGeometry(true);
        return;
    }
    setGeometryExpected(QRect(r.left, r.top, r.width(), r.height()));
}

int runLinuxHost(int argc, char **argv)
{
    keepFreedMemoryReturned();
    vellum::Project project = vellum::Project::fromDataFolder("data");
    for (int i = 1; i < argc; ++i) {
        project.arguments.emplace_back(argv[i] ? argv[i] : "");
    }
    appendTestSeamArguments(project.arguments);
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
    // So does a window that another X client destroyed.
    QObject::connect(
        &window, &LinuxWindow::destroyedFromOutside, &window,
        [] {
            std::fprintf(stderr, "Ledgerwick: the window was destroyed by another program, "
                                 "closing\n");
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
    return VellumRunEventLoop();
}

} // namespace host
