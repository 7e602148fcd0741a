#include "accessible_states.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace app {

namespace {

// The toolkit's interface for one item with the two states added. It
// answers everything else from the toolkit's interface, which the cache
// keeps under its own id until this one goes.
class ItemStates final : public QAccessibleInterface
{
public:
    ItemStates(QQuickItem *item, QAccessibleInterface *inner)
        : m_item(item)
        , m_inner(inner)
        , m_innerId(QAccessible::uniqueId(inner))
    {
        m_enabledWatch = QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }
    ~ItemStates() override
    {
        QObject::disconnect(m_enabledWatch);
        // When the cache empties as the program ends, it may have deleted
        // the toolkit's interface already.
        if (QAccessible::accessibleInterface(m_innerId) == m_inner) {
            QAccessible::deleteAccessibleInterface(m_innerId);
        }
    }

    bool isValid() const override { return m_item && m_inner->isValid(); }
    QObject *object() const override { return m_item; }
    QWindow *window() const override { return m_inner->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return m_inner->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_inner->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_inner->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_inner->parent(); }
    QAccessibleInterface *child(int index) const override { return m_inner->child(index); }
    int childCount() const override { return m_inner->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return m_inner->indexOfChild(child);
    }
    // A hidden field's name is dropped on the bus unless it is given here.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && m_item) {
            const QVariant declared = m_item->property("readerName");
            if (declared.isValid()) {
                return declared.toString();
            }
        }
        return m_inner->text(t);
    }
    void setText(QAccessible::Text t, const QString &text) override { m_inner->setText(t, text); }
    QRect rect() const override { return m_inner->rect(); }
    // A control reports the role of its type whatever its Accessible.role
    // says; an item that declares readerRole is taken for that.
    QAccessible::Role role() const override
    {
        const QVariant declared = m_item ? m_item->property("readerRole") : QVariant();
        return declared.isValid() ? QAccessible::Role(declared.toInt()) : m_inner->role();
    }
    QColor foregroundColor() const override { return m_inner->foregroundColor(); }
    QColor backgroundColor() const override { return m_inner->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return m_inner->interface_cast(type);
    }
    void virtual_hook(int id, void *data) override { m_inner->virtual_hook(id, data); }

    QAccessible::State state() const override
    {
        QAccessible::State state = m_inner->state();
        if (!m_item) {
            return state;
        }
        if (!m_item->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        if (!state.invisible && isClippedAway(m_item)) {
            state.offscreen = true;
        }
        return state;
    }

private:
    QPointer<QQuickItem> m_item;
    QAccessibleInterface *m_inner;
    QAccessible::Id m_innerId;
    QMetaObject::Connection m_enabledWatch;
};

// Set while the toolkit's interface for an item is asked for, so that this
// factory steps aside for it.
thread_local bool t_askingToolkit = false;

QAccessibleInterface *wrapItem(const QString &, QObject *object)
{
    if (t_askingToolkit || !object || !object->isQuickItemType()) {
        return nullptr;
    }
    auto *item = static_cast<QQuickItem *>(object);
    t_askingToolkit = true;
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(object);
    t_askingToolkit = false;
    if (!inner) {
        return nullptr;
    }
    return new ItemStates(item, inner);
}

} // namespace

bool isClippedAway(const QQuickItem *item)
{
    if (!item || !item->window()) {
        return false;
    }
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // An item without a size of its own is only a frame for its children.
    if (area.isEmpty()) {
        return false;
    }
    const QQuickItem *content = item->window()->contentItem();
    for (const QQuickItem *around = item->parentItem(); around; around = around->parentItem()) {
        if (around->clip() || around == content) {
            const QRectF bounds =
                around->mapRectToScene(QRectF(0, 0, around->width(), around->height()));
            if (!area.intersects(bounds)) {
                return true;
            }
        }
    }
    return false;
}

void installAccessibleStates()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    QAccessible::installFactory(&wrapItem);
}

} // namespace app
