// The Linux program's main window: the engine's own view window, placed,
// shaped and shown by the same rules as the Windows program's window.
#pragma once

#include "vellum/view_controller.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWindow>
#include <memory>
#include <optional>

namespace host {

class LinuxWindow : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit LinuxWindow(vellum::Project project, QObject *parent = nullptr);
    ~LinuxWindow() override;

    // Makes the engine's view, registers the plugins and places the window:
    // the requested size (logical pixels) fitted and centred in the screen's
    // available area. The window stays hidden until the engine's first frame.
    // False when the view cannot be made.
    [[nodiscard]] bool open(const QString &title, QPoint origin, QSize size);

    QWindow *window() const { return m_window; }
    VellumEngineRef engine() const { return m_controller ? m_controller->engine() : nullptr; }

    // Under X: a window destroyed by another client (a window manager's
    // "kill", xdotool, a crashed compositor) ends the program as a close
    // does, rather than leaving it running with no window and its data locked.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // Another X client destroyed the window.
    void destroyedFromOutside();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(QPoint origin, QSize size);
    void setGeometryExpected(const QRect &geometry);
    void holdShape(const QSize &newSize);
    void refuseMaximised();
    void noteNormalGeometry(bool sizeChanged);
    static void showOnFirstFrame(void *self);

    vellum::Project m_project;
    std::unique_ptr<vellum::ViewController> m_controller;
    QPointer<QWindow> m_window;
    // Sizes this window asked for itself: not corrected again (no feedback).
    std::optional<QSize> m_expectedSize;
    // A size the window manager kept after a correction: left alone.
    std::optional<QSize> m_insistedSize;
    // Where the window is and how large while in the normal state: what a
    // refused maximise brings it back to.
    QRect m_normalGeometry;
    // From a maximise (or full screen) the window manager made until the
    // window is back in the normal state at m_normalGeometry: what the
    // manager does to the window meanwhile is neither corrected nor kept.
    bool m_restoring = false;
};

// The program: the "data" folder beside it, the arguments after the program
// name (and those of the test seams, common/test_seams.h), a 450 x 1010
// window titled "Ledgerwick" at (10, 10). Returns the process exit code.
int runLinuxHost(int argc, char **argv);

} // namespace host
