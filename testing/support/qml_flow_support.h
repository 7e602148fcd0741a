// Driving a dialog of the real app as a user does: find its items by object
// name, accessible name or type, type into fields with key events and click
// buttons with the mouse. Every wait gives up within seconds and says what it
// waited for.
#pragma once

#include "quick_test_support.h"
#include "kit/screen/dialog_host.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace testsupport {

// The name assistive technology reads for an item ("" when it has none).
inline QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The first visible item under root (root included) that passes the test,
// depth first in the order the items are drawn.
inline QQuickItem *findVisible(QQuickItem *root, const std::function<bool(QQuickItem *)> &test)
{
    if (!root || !root->isVisible()) {
        return nullptr;
    }
    if (test(root)) {
        return root;
    }
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findVisible(child, test)) {
            return found;
        }
    }
    return nullptr;
}

inline QQuickItem *findByName(QQuickItem *root, const QString &objectName)
{
    return findVisible(root, [&](QQuickItem *i) { return i->objectName() == objectName; });
}

// A control by its accessible name (a button's text, a field's label).
inline QQuickItem *findByAccessibleName(QQuickItem *root, const QString &name)
{
    return findVisible(root, [&](QQuickItem *i) { return accessibleName(i) == name; });
}

// The index-th visible item of a C++ type ("QQuickTextField", "QQuickTextInput").
inline QQuickItem *findByType(QQuickItem *root, const char *typeName, int index = 0)
{
    int seen = 0;
    return findVisible(root,
                       [&](QQuickItem *i) { return i->inherits(typeName) && seen++ == index; });
}

// Waits up to limitMs for the condition, running the event loop.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 3000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// The dialog opened last on the real host, once it is there and has faded
// in (laid out and drawn, as the user first sees it).
inline QQuickItem *waitForDialog(app::QmlDialogHost &host, const QString &objectName,
                                 int limitMs = 3000)
{
    QQuickItem *found = nullptr;
    waitUntil(
        [&] {
            QQuickItem *top = host.topDialog();
            const bool shown = top && top->opacity() >= 1.0 &&
                               (objectName.isEmpty() || top->objectName() == objectName);
            found = shown ? top : nullptr;
            return shown;
        },
        limitMs);
    return found;
}

// The text field or area named objectName under root, or the first one
// inside the item of that name (a field wrapped in a frame).
inline QQuickItem *findInput(QQuickItem *root, const QString &objectName)
{
    const auto isInput = [](QQuickItem *i) {
        return i->inherits("QQuickTextInput") || i->inherits("QQuickTextEdit");
    };
    QQuickItem *item = findByName(root, objectName);
    return item && !isInput(item) ? findVisible(item, isInput) : item;
}

// A dialog's field and button by object name, as the flow tests name them.
inline QQuickItem *input(QQuickItem *dialog, const char *objectName)
{
    return findInput(dialog, QString::fromLatin1(objectName));
}
inline QQuickItem *button(QQuickItem *dialog, const char *objectName)
{
    return findByName(dialog, QString::fromLatin1(objectName));
}

// Gives the field the keyboard focus, selects what it holds and types the
// text (printable ASCII) key by key into its window, as a user replacing the
// value would. False when there is no field.
[[nodiscard]] inline bool typeInto(QQuickItem *field, const QString &text)
{
    if (!field) {
        qWarning("typeInto: no such field");
        return false;
    }
    field->forceActiveFocus(Qt::MouseFocusReason);
    QQuickWindow *window = field->window();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(window, Qt::Key_Backspace);
        return true;
    }
    // QTest::keyClicks takes widgets only; key by key into the window.
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
    return true;
}

// A left click on the item's centre, where the user sees it. False when
// there is no item.
[[nodiscard]] inline bool click(QQuickItem *item)
{
    if (!item) {
        qWarning("click: no such item");
        return false;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// Clicks the visible control with this accessible name under root; false
// when there is none.
[[nodiscard]] inline bool clickNamed(QQuickItem *root, const QString &name)
{
    return click(findByAccessibleName(root, name));
}

// A flow started without awaiting it, to be driven through its dialogs.
struct RunningFlow
{
    bool done = false;
    std::exception_ptr error;
};

inline std::shared_ptr<RunningFlow> startFlow(QCoro::Task<void> flow)
{
    auto state = std::make_shared<RunningFlow>();
    [](QCoro::Task<void> task, std::shared_ptr<RunningFlow> s) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(flow), state);
    return state;
}

} // namespace testsupport
