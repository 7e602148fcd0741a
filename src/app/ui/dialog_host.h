// Flows await dialogs through one interface: the app's host opens them on the
// canvas's overlay layer, tests answer them from a script.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class QQuickItem;
class QQmlEngine;

namespace app {

class KeyboardSupport;

// One dialog to show: the QML type (a file of the app module, without
// ".qml"), its initial properties, and whether a tap on the barrier closes it.
struct DialogRequest
{
    QString component;
    QVariantMap properties;
    bool barrierDismissible = true;

    // A dialog of one account: its only property is "accountId" (none when
    // the id is empty). Made outside coroutines: g++ 12 cannot
    // brace-initialise a request from string literals inside one.
    static DialogRequest forAccount(const char *component, const QString &accountId,
                                    bool barrierDismissible)
    {
        DialogRequest request;
        request.component = QString::fromLatin1(component);
        if (!accountId.isEmpty()) {
            request.properties.insert(QStringLiteral("accountId"), accountId);
        }
        request.barrierDismissible = barrierDismissible;
        return request;
    }
};

class DialogHost : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

    // Shows the dialog and completes with the value it closed with; an
    // invalid QVariant when it was dismissed without one.
    virtual QCoro::Task<QVariant> open(DialogRequest request) = 0;
    // Dialogs open right now.
    [[nodiscard]] virtual int openCount() const = 0;

signals:
    void opened(const QString &component);
    void closed(const QString &component);
};

// Opens dialogs as items of the overlay layer inside the scaled canvas, so
// they scale with everything else. A dialog's root (FadeDialog) emits
// finished(result) when it closes; the host then removes it once it has
// faded out. The dialog takes the keyboard once it is placed and hands it
// back to what had it when it closes.
class QmlDialogHost final : public DialogHost
{
    Q_OBJECT
public:
    explicit QmlDialogHost(QObject *parent = nullptr);

    // popupLayer: where the dialogs' drop-down lists go (they may hold the
    // keyboard while their dialog is open).
    void attach(QQuickItem *overlayLayer, QQuickItem *popupLayer = nullptr);
    [[nodiscard]] QQuickItem *overlayLayer() const { return m_layer; }

    QCoro::Task<QVariant> open(DialogRequest request) override;
    int openCount() const override { return m_open; }

    // The item of the dialog opened last and still open (tests, screenshots).
    [[nodiscard]] QQuickItem *topDialog() const;

private:
    void returnFocus(QQuickItem *closing, QQuickItem *previous);

    QPointer<QQuickItem> m_layer;
    KeyboardSupport *m_keyboard = nullptr;
    QList<QPointer<QQuickItem>> m_items;
    int m_open = 0;
};

} // namespace app
