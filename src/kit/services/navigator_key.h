// The app-wide navigator, reachable from code that has no view of its own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QVariantMap>

namespace app {

class NavigatorKey : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The navigator (a StackView), or nullptr before the root view is built.
    QQuickItem *currentState() const;
    // Pushes a page: a QML file URL, a QQmlComponent or a QQuickItem, with
    // initial property values. False when there is no navigator yet.
    bool push(const QVariant &page, const QVariantMap &properties = {});
    // Pops the top page; false when only the home is left.
    bool pop();
    // Replaces the whole stack with one page.
    bool replaceAll(const QVariant &page, const QVariantMap &properties = {});
    int depth() const;

    // Called by the root view with the item that holds the navigator.
    Q_INVOKABLE void attach(QQuickItem *navigatorHost);

signals:
    void attached();

private:
    bool callHost(const char *function, const QVariant &page, const QVariantMap &properties);
    QPointer<QQuickItem> m_host;
};

// The one key, made on first use and kept for the life of the process.
NavigatorKey &navigatorKey();

} // namespace app
