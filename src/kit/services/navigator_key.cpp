/*
 * Lets code without a view drive the page stack. Calls go by name to functions of the item given
 * to attach(), and their QVariant results are read as bool. The item is held by a guarded pointer,
 * so before it is attached and after it is destroyed the calls answer false, null or zero.
 */
#include "navigator_key.h"

#include <QQmlProperty>

namespace app {

NavigatorKey &navigatorKey()
{
    // On the heap and not deleted: a plain static would be destroyed at process exit, possibly
    // after the application object.
    static NavigatorKey *key = new NavigatorKey();
    return *key;
}

void NavigatorKey::attach(QQuickItem *navigatorHost)
{
    m_host = navigatorHost;
    emit attached();
}

QQuickItem *NavigatorKey::currentState() const
{
    if (!m_host) {
        return nullptr;
    }
    return m_host->property("navigator").value<QQuickItem *>();
}

bool NavigatorKey::callHost(const char *function, const QVariant &page,
                            const QVariantMap &properties)
{
    if (!m_host) {
        return false;
    }
    // The navigator takes a page's address as text, not as a URL value.
    const QVariant target =
        page.typeId() == QMetaType::QUrl ? QVariant(page.toUrl().toString()) : page;
    QVariant result;
    // QML functions take and return QVariant, so the map is wrapped in one as well; with other
    // argument types the function would not be found. A function that returns nothing counts as
    // false.
    const bool called =
        QMetaObject::invokeMethod(m_host, function, Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, target), Q_ARG(QVariant, QVariant(properties)));
    return called && result.toBool();
}

bool NavigatorKey::push(const QVariant &page, const QVariantMap &properties)
{
    return callHost("navigatorPush", page, properties);
}

bool NavigatorKey::replaceAll(const QVariant &page, const QVariantMap &properties)
{
    return callHost("navigatorReplaceAll", page, properties);
}

bool NavigatorKey::pop()
{
    if (!m_host) {
        return false;
    }
    QVariant result;
    const bool called =
        QMetaObject::invokeMethod(m_host, "navigatorPop", Q_RETURN_ARG(QVariant, result));
    return called && result.toBool();
}

int NavigatorKey::depth() const
{
    QQuickItem *stack = currentState();
    return stack ? stack->property("depth").toInt() : 0;
}

} // namespace app
