/*
 * Filters the key presses of one window before its items get them. A press first brings a strayed
 * focus back into the top dialog, then Tab is kept inside that dialog, then Enter and Page Up/Down
 * are handled for the focused item; a press not used up goes on to the window. The order matters,
 * since the later steps work on the focus the first one may have moved. No key is seen before
 * attach() has run.
 */
#include "keyboard_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>

namespace app {

namespace {

// The tab chain is a walk over the whole window; this bounds it should an
// item's chain never come back round.
constexpr int kChainLimit = 2000;

// The types are matched by class name, which also covers types derived from them. A read-only text
// does not count, so Page Up/Down can scroll around it.
bool isTextField(const QQuickItem *item)
{
    return (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
           !item->property("readOnly").toBool();
}

bool canTakeFocus(const QQuickItem *item)
{
    return item->isVisible() && item->isEnabled() && item->activeFocusOnTab();
}

// The items of the tab chain inside root, in the chain's order.
QList<QQuickItem *> chainInside(QQuickItem *root)
{
    QList<QQuickItem *> items;
    QQuickItem *item = root;
    for (int i = 0; i < kChainLimit; ++i) {
        item = item->nextItemInFocusChain(true);
        // Leaving root ends the walk. The list holds only what can take the focus, so a loop among
        // other items is ended by kChainLimit alone.
        if (!item || item == root || items.contains(item) ||
            !KeyboardSupport::isInside(item, root)) {
            break;
        }
        if (canTakeFocus(item)) {
            items.append(item);
        }
    }
    return items;
}

// The list or page the item scrolls in, if any.
QQuickItem *enclosingFlickable(QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        // A list whose content fits is passed over, so the key reaches the larger page around it.
        if (item->inherits("QQuickFlickable") && item->property("interactive").toBool() &&
            item->property("contentHeight").toReal() > item->height()) {
            return item;
        }
    }
    return nullptr;
}

// Whether the focused item, or an item around it up to the list that would
// scroll, takes the key itself (a list moving its current row by a page,
// say): they are offered the key before the list scrolls.
bool takesKeyItself(QQuickItem *focus, QQuickItem *flickable, const QKeyEvent *key)
{
    for (QQuickItem *item = focus; item; item = item->parentItem()) {
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        // A new event starts out accepted; without this the first item asked would seem to take
        // every key.
        copy.setAccepted(false);
        QCoreApplication::sendEvent(item, &copy);
        if (copy.isAccepted()) {
            return true;
        }
        if (item == flickable) {
            break;
        }
    }
    return false;
}

void scrollByPage(QQuickItem *flickable, bool down)
{
    const qreal originY = flickable->property("originY").toReal();
    const qreal contentHeight = flickable->property("contentHeight").toReal();
    const qreal page = flickable->height();
    // With origin 0, content 1000 and page 400, maxY is 600: Page Down from 300 asks for 700 and
    // gets 600. The max with 0 keeps maxY from falling below originY, which std::clamp requires.
    const qreal maxY = originY + std::max<qreal>(0, contentHeight - page);
    const qreal y = flickable->property("contentY").toReal() + (down ? page : -page);
    flickable->setProperty("contentY", std::clamp(y, originY, maxY));
}

} // namespace

KeyboardSupport::KeyboardSupport(std::function<QQuickItem *()> topDialog, QObject *parent)
    : QObject(parent)
    , m_topDialog(std::move(topDialog))
{
}

void KeyboardSupport::attach(QQuickItem *overlayLayer, QQuickItem *popupLayer)
{
    m_popupLayer = popupLayer;
    if (!overlayLayer) {
        return;
    }
    watchWindow(overlayLayer->window());
    connect(overlayLayer, &QQuickItem::windowChanged, this, &KeyboardSupport::watchWindow);
}

void KeyboardSupport::watchWindow(QQuickWindow *window)
{
    if (m_window == window) {
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
    }
}

bool KeyboardSupport::isInside(const QQuickItem *item, const QQuickItem *root)
{
    for (; item; item = item->parentItem()) {
        if (item == root) {
            return true;
        }
    }
    return false;
}

QQuickItem *KeyboardSupport::nextInside(QQuickItem *root, QQuickItem *from, bool forward)
{
    const QList<QQuickItem *> items = chainInside(root);
    if (items.isEmpty()) {
        return nullptr;
    }
    const qsizetype at = items.indexOf(from);
    if (at < 0) {
        return forward ? items.first() : items.last();
    }
    const qsizetype count = items.size();
    // Adding count - 1 steps back without going negative: of 3 items, going back from 0 gives (0 +
    // 2) % 3 = 2.
    return items.at((at + (forward ? 1 : count - 1)) % count);
}

void KeyboardSupport::focusDialog(QQuickItem *dialog)
{
    if (!dialog || !dialog->window()) {
        return;
    }
    // Focusing the scope passes the active focus on to the item it remembers, so a dialog gets
    // back the item it had.
    if (dialog->scopedFocusItem()) {
        dialog->forceActiveFocus(Qt::PopupFocusReason);
        return;
    }
    for (QQuickItem *item : chainInside(dialog)) {
        if (isTextField(item)) {
            item->forceActiveFocus(Qt::PopupFocusReason);
            return;
        }
    }
    dialog->forceActiveFocus(Qt::PopupFocusReason);
}

void KeyboardSupport::bringIntoView(QQuickItem *item)
{
    if (!item) {
        return;
    }
    constexpr qreal margin = 8;
    // Goes from the inner view to the outer ones and maps the item anew for each, because
    // scrolling an inner view moves the item within the outer.
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) {
            continue;
        }
        const qreal height = view->height();
        const qreal contentHeight = view->property("contentHeight").toReal();
        if (contentHeight <= height) {
            continue;
        }
        // The item's top and bottom in the view's own coordinates.
        const QRectF rect = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        const qreal contentY = view->property("contentY").toReal();
        qreal y = contentY;
        // Tested first so that an item too tall for the view shows its top. Otherwise, with height
        // 400, contentY 100 and the item's bottom at 420, y becomes 100 + 420 - 400 + 8 = 128.
        if (rect.top() < margin || rect.height() > height - 2 * margin) {
            y = contentY + rect.top() - margin;
        } else if (rect.bottom() > height - margin) {
            y = contentY + rect.bottom() - height + margin;
        }
        const qreal originY = view->property("originY").toReal();
        const qreal maxY = originY + contentHeight - height;
        y = std::clamp(y, originY, maxY);
        if (y != contentY) {
            view->setProperty("contentY", y);
        }
    }
}

bool KeyboardSupport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || watched != m_window) {
        return QObject::eventFilter(watched, event);
    }
    auto *key = static_cast<QKeyEvent *>(event);
    QQuickItem *focus = m_window->activeFocusItem();

    // A dialog owns the keyboard: the focus goes back into it (or the
    // drop-down list it opened) before the key is delivered.
    QQuickItem *dialog = m_topDialog ? m_topDialog() : nullptr;
    if (dialog) {
        // Only items within the popup layer count, not the layer itself; a null focus is inside
        // nothing and goes back to the dialog.
        const bool inPopup =
            m_popupLayer && isInside(focus, m_popupLayer) && focus != m_popupLayer.data();
        if (!isInside(focus, dialog) && !inPopup) {
            focusDialog(dialog);
            focus = m_window->activeFocusItem();
        }
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (plain && tab && !inPopup) {
            // Shift+Tab may come as Key_Backtab or as Key_Tab with Shift; both go backward.
            const bool forward =
                key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (QQuickItem *next = nextInside(dialog, focus, forward)) {
                next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            }
            // Used up even when the dialog has no stop, or Tab would walk on beneath it.
            return true;
        }
    }

    // Once the key is delivered: a focus it moved off screen comes into view.
    QTimer::singleShot(0, this, [this, before = QPointer<QQuickItem>(focus)] {
        // The earlier item reads as null if handling the key deleted it, so the new focus still
        // counts as moved.
        QQuickItem *now = m_window ? m_window->activeFocusItem() : nullptr;
        if (now && now != before.data()) {
            bringIntoView(now);
        }
    });

    const int code = key->key();
    // Only the signal is sent, which would not toggle a checkable button, so those get the key
    // itself. Auto-repeat is left out so that a held Enter clicks once.
    if ((code == Qt::Key_Return || code == Qt::Key_Enter) && focus &&
        focus->inherits("QQuickAbstractButton") && focus->isEnabled() &&
        !focus->property("checkable").toBool() && !key->isAutoRepeat()) {
        QMetaObject::invokeMethod(focus, "clicked");
        return true;
    }
    if ((code == Qt::Key_PageUp || code == Qt::Key_PageDown) && focus && !isTextField(focus)) {
        QQuickItem *flickable = enclosingFlickable(focus);
        // An item has already acted on the copy; delivering the original too would make it act
        // twice.
        if (takesKeyItself(focus, flickable, key)) {
            return true;
        }
        if (flickable) {
            scrollByPage(flickable, code == Qt::Key_PageDown);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
