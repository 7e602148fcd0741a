// Flows await dialogs through one interface: the app's host opens them on the
// canvas's overlay layer, tests answer them from a script.
#pragma once

#include "dialog_type.h"
#include "ledger/util/errors.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

class QQuickItem;
class QQmlEngine;

namespace app {

class KeyboardSupport;

// One dialog to show: which one, its initial properties, and whether a tap
// on the barrier closes it.
struct DialogRequest
{
    DialogType kind;
    QVariantMap properties;
    bool barrierDismissible = true;

    [[nodiscard]] QString typeName() const { return kind.name; }

    // A dialog of one account: its only property is "accountId" (none when
    // the id is empty).
    static DialogRequest forAccount(DialogType kind, const QString &accountId,
                                    bool barrierDismissible)
    {
        DialogRequest request;
        request.kind = std::move(kind);
        if (!accountId.isEmpty()) {
            request.properties.insert(QStringLiteral("accountId"), accountId);
        }
        request.barrierDismissible = barrierDismissible;
        return request;
    }
};

// A dialog's answer as the type its form hands over: nothing when it was
// dismissed (no value, or false from a "Cancel" of a dialog that answers
// something else). An answer of any other type is the dialog's fault and
// throws, so a mismatch between a dialog and its flow never passes as a
// cancel or as a guessed value.
template<typename T>
[[nodiscard]] std::optional<T> answerAs(const DialogType &kind, const QVariant &answer)
{
    if (!answer.isValid() || answer.isNull()) {
        return std::nullopt;
    }
    if (answer.metaType() == QMetaType::fromType<T>()) {
        return answer.value<T>();
    }
    if constexpr (!std::is_same_v<T, bool>) {
        if (answer.metaType() == QMetaType::fromType<bool>() && !answer.toBool()) {
            return std::nullopt;
        }
    }
    throw ledger::StateError(QStringLiteral("Dialog %1 answered with %2 instead of %3")
                                 .arg(kind.name, QString::fromLatin1(answer.metaType().name()),
                                      QString::fromLatin1(QMetaType::fromType<T>().name())));
}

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
    void returnFocus(QQuickItem *closing, QQuickItem *previous, Qt::FocusReason reason);

    QPointer<QQuickItem> m_layer;
    KeyboardSupport *m_keyboard = nullptr;
    QList<QPointer<QQuickItem>> m_items;
    int m_open = 0;
};

// Shows the dialog and reads its answer as a T (see answerAs).
template<typename T>
QCoro::Task<std::optional<T>> askDialog(DialogHost &host, DialogRequest request)
{
    const DialogType kind = request.kind;
    QCoro::Task<QVariant> opened = host.open(std::move(request));
    const QVariant answer = co_await std::move(opened);
    co_return answerAs<T>(kind, answer);
}

} // namespace app
