/*
 * Keeps the routes and announces changes to them, for the root view to follow. The list is changed
 * before the signals go out, so a slot already sees the new depth.
 */
#include "navigator.h"

#include "qml_files.h"

namespace app {

Navigator::Navigator(QObject *parent)
    : QObject(parent)
{
    // An empty route until setHome() is called, so the stack holds an entry from the start and
    // pop() never empties it.
    m_stack.append(m_home);
}

void Navigator::setHome(PageRoute home)
{
    const int depthBefore = depth();
    m_home = std::move(home);
    m_stack = {m_home};
    emit homeChanged();
    if (depth() != depthBefore) {
        emit depthChanged();
    }
}

QUrl Navigator::urlOf(const QString &component)
{
    return qmlFileUrl(component);
}

void Navigator::push(const PageRoute &route)
{
    m_stack.append(route);
    // A route's own url wins over its component.
    emit pushRequested(route.url.isEmpty() ? urlOf(route.component) : route.url, route.properties);
    emit depthChanged();
}

bool Navigator::pop()
{
    if (!canPop()) {
        return false;
    }
    m_stack.removeLast();
    emit popRequested();
    emit depthChanged();
    return true;
}

void Navigator::replaceWithHome()
{
    m_stack = {m_home};
    emit replaceAllRequested(urlOf(m_home.component), {});
    emit depthChanged();
}

void Navigator::pushUrl(const QUrl &page, const QVariantMap &properties)
{
    push({QString(), properties, page});
}

void Navigator::replaceAllWithUrl(const QUrl &page, const QVariantMap &properties)
{
    m_stack = {PageRoute{QString(), properties, page}};
    emit replaceAllRequested(page, properties);
    emit depthChanged();
}

} // namespace app
