// What makes the window work from the keyboard as a desktop program does,
// over every screen at once: keys never reach what lies under an open dialog,
// Tab and Shift+Tab go round the top dialog only, Enter presses the focused
// button, Page Up/Down scroll the list that holds the focus, and a page
// scrolls to the item a key moved the focus to.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>

namespace app {

class KeyboardSupport final : public QObject
{
    Q_OBJECT
public:
    // topDialog: the dialog that owns the keyboard now (null when none).
    explicit KeyboardSupport(std::function<QQuickItem *()> topDialog, QObject *parent = nullptr);

    // Watches the window of the overlay layer (once it has one); drop-down
    // lists in the popup layer may hold the focus while a dialog is open.
    void attach(QQuickItem *overlayLayer, QQuickItem *popupLayer);

    // Gives the dialog the focus: the item it asked for itself (focus: true,
    // or forceActiveFocus while it was made), else its first text field,
    // else the dialog, so Tab starts at its first control.
    static void focusDialog(QQuickItem *dialog);
    // Whether item is root or lies inside it.
    static bool isInside(const QQuickItem *item, const QQuickItem *root);
    // The next (or previous) item of the tab chain inside root, round at
    // its ends; null when root holds none.
    static QQuickItem *nextInside(QQuickItem *root, QQuickItem *from, bool forward);
    // Scrolls every list or page around item just enough to show it whole
    // (its top when it is taller than the view).
    static void bringIntoView(QQuickItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);

    std::function<QQuickItem *()> m_topDialog;
    QPointer<QQuickItem> m_popupLayer;
    QPointer<QQuickWindow> m_window;
};

} // namespace app
