/*
 * Handles key presses of one window before its items see them. attach passes in the popup layer
 * and the overlay's window, and watchWindow moves the event filter along when that window changes.
 * On a key press eventFilter asks m_topDialog for the open dialog, pulls the focus back into it if
 * needed and steps Tab inside it; after that it turns Return into a button click and PageUp or
 * PageDown into scrolling. Keys it does not use go on to the focused item. Items are recognised by
 * class name and properties, so the code needs no types of Qt Quick Controls.
 */
#include "keyboard_support.h"

#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QMetaObject>

namespace app {

namespace {

// The tab chain is a walk over the whole window; this bounds it should an
// item's chain never come back round.
constexpr int kChainLimit = 2000;

// A read-only field does not count as a text field, so PageUp and PageDown pressed there still
// scroll the page around it.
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
        // The chain runs through the whole window, so the first item outside root ends the walk.
        // The contains test ends it when the chain returns to a collected item without passing
        // root.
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
        // A flickable whose content fits its height is passed over, so the key reaches an outer
        // one that can really scroll.
        if (item->inherits("QQuickFlickable") && item->property("interactive").toBool() &&
            item->property("contentHeight").toReal() > item->height()) {
            return item;
        }
    }
    return nullptr;
}

void scrollByPage(QQuickItem *flickable, bool down)
{
    const qreal originY = flickable->property("originY").toReal();
    const qreal contentHeight = flickable->property("contentHeight").toReal();
    const qreal page = flickable->height();
    // With originY 0, content 1000 and page 300, maxY is 700, so paging down from 600 stops at
    // 700, not 900. Content shorter than the page gives maxY equal to originY, which keeps the
    // bounds of clamp in order.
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
    // A focus outside the list, or none, enters at the end that matches the direction.
    if (at < 0) {
        return forward ? items.first() : items.last();
    }
    const qsizetype count = items.size();
    // Adding count - 1 steps back without a negative remainder: with 4 items, index 0 goes to (0 +
    // 3) % 4 = 3.
    return items.at((at + (forward ? 1 : count - 1)) % count);
}

void KeyboardSupport::focusDialog(QQuickItem *dialog)
{
    if (!dialog || !dialog->window()) {
        return;
    }
    // A dialog that already has a focus item in its scope gets that one back; the search for a
    // text field serves a dialog without one.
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
        // The popup layer itself holding the focus does not count as an open list; the focus must
        // be on something below it.
        const bool inPopup =
            m_popupLayer && isInside(focus, m_popupLayer) && focus != m_popupLayer.data();
        if (!isInside(focus, dialog) && !inPopup) {
            focusDialog(dialog);
            focus = m_window->activeFocusItem();
        }
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (plain && tab && !inPopup) {
            // Stepping back can arrive as Backtab or as Tab with Shift, and both count as
            // backward.
            const bool forward =
                key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (QQuickItem *next = nextInside(dialog, focus, forward)) {
                next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            }
            // The key is consumed even if the dialog has nothing to focus, otherwise the window's
            // own Tab handling could move the focus out of it.
            return true;
        }
    }

    const int code = key->key();
    // Checkable buttons keep their normal key handling, since a bare clicked signal would not
    // toggle them. Auto-repeat is left out so that a held key does not click again and again.
    if ((code == Qt::Key_Return || code == Qt::Key_Enter) && focus &&
        focus->inherits("QQuickAbstractButton") && focus->isEnabled() &&
        !focus->property("checkable").toBool() && !key->isAutoRepeat()) {
        QMetaObject::invokeMethod(focus, "clicked");
        return true;
    }
    if ((code == Qt::Key_PageUp || code == Qt::Key_PageDown) && focus && !isTextField(focus)) {
        if (QQuickItem *flickable = enclosingFlickable(focus)) {
            scrollByPage(flickable, code == Qt::Key_PageDown);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
