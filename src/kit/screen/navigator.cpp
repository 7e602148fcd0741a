#include "navigator.h"

#include "qml_files.h"

namespace app {

PageRoute Navigator::home()
{
    return {QStringLiteral("AccountOverviewPage"), {}};
}

Navigator::Navigator(QObject *parent)
    : QObject(parent)
{
    m_stack.append(home());
}

QUrl Navigator::urlOf(const QString &component)
{
    return qmlFileUrl(component);
}

void Navigator::push(const PageRoute &route)
{
    m_stack.append(route);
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
    m_stack = {home()};
    emit replaceAllRequested(urlOf(home().component), {});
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
