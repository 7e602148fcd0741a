// The app's typed navigator over the root StackView. C++ owns the stack of
// routes; the QML StackView follows its signals. Each page offers a function
// that makes its route, so callers never spell QML file names.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace app {

// Every member has an initializer, so a route given as `{component, properties}`
// builds without a missing-initializer warning.
struct PageRoute
{
    // The page's QML type (in the kit or a feature), without ".qml".
    QString component{};
    QVariantMap properties{};
    // A page given by its file instead (the sponsored page).
    QUrl url{};
};

class Navigator : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QUrl homeUrl READ homeUrl NOTIFY homeChanged)
public:
    explicit Navigator(QObject *parent = nullptr);

    // The page the stack starts from and goes back to: none until the app
    // gives its own, before the root view shows. Giving it starts the stack
    // afresh from it.
    void setHome(PageRoute home);
    [[nodiscard]] const PageRoute &home() const { return m_home; }

    void push(const PageRoute &route);
    // Pops the top page; false when only one page is left.
    Q_INVOKABLE bool pop();
    // Replaces the whole stack with a fresh home page.
    Q_INVOKABLE void replaceWithHome();
    [[nodiscard]] Q_INVOKABLE bool canPop() const { return m_stack.size() > 1; }
    [[nodiscard]] int depth() const { return int(m_stack.size()); }
    [[nodiscard]] const QList<PageRoute> &stack() const { return m_stack; }
    [[nodiscard]] QUrl homeUrl() const { return urlOf(m_home.component); }

    // The QML file of a page or dialog type, in whichever module has it.
    [[nodiscard]] static QUrl urlOf(const QString &component);

    // For the global navigator key: a page by address.
    Q_INVOKABLE void pushUrl(const QUrl &page, const QVariantMap &properties);
    Q_INVOKABLE void replaceAllWithUrl(const QUrl &page, const QVariantMap &properties);

signals:
    void depthChanged();
    void homeChanged();
    // For the root view's StackView.
    void pushRequested(const QUrl &page, const QVariantMap &properties);
    void popRequested();
    void replaceAllRequested(const QUrl &page, const QVariantMap &properties);

private:
    PageRoute m_home;
    QList<PageRoute> m_stack;
};

} // namespace app
