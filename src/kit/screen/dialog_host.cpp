#include "dialog_host.h"

#include "keyboard_support.h"
#include "ledger/util/errors.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <functional>
#include <memory>

namespace app {

namespace {

// Completes a waiting open() once; a dialog destroyed without an answer
// counts as dismissed.
struct Pending
{
    bool done = false;
    QVariant result;
    std::coroutine_handle<> handle;
};

struct PendingAwaitable
{
    std::shared_ptr<Pending> pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { pending->handle = h; }
    QVariant await_resume() const { return pending->result; }
};

void finish(const std::shared_ptr<Pending> &pending, const QVariant &result)
{
    if (pending->done) {
        return;
    }
    pending->done = true;
    pending->result = result;
    if (auto h = std::exchange(pending->handle, {})) {
        h.resume();
    }
}

} // namespace

// Turns a dialog's finished(var) into a call.
class DialogWatcher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    std::function<void(const QVariant &, bool destroyed)> onDone;

public slots:
    void onFinished(const QVariant &result)
    {
        if (onDone) {
            // A JavaScript value (an object such as {name, currency}) reaches
            // the flows as the plain value it holds: a map, a list, a text.
            onDone(result.metaType() == QMetaType::fromType<QJSValue>()
                       ? result.value<QJSValue>().toVariant()
                       : result,
                   false);
        }
    }
};

QmlDialogHost::QmlDialogHost(QObject *parent)
    : DialogHost(parent)
{
}

void QmlDialogHost::attach(QQuickItem *overlayLayer, QQuickItem *popupLayer)
{
    m_layer = overlayLayer;
    if (!m_keyboard) {
        m_keyboard = new KeyboardSupport([this] { return topDialog(); }, this);
    }
    m_keyboard->attach(overlayLayer, popupLayer);
}

void QmlDialogHost::returnFocus(QQuickItem *closing, QQuickItem *previous, Qt::FocusReason reason)
{
    QQuickWindow *window = m_layer ? m_layer->window() : nullptr;
    if (!window) {
        return;
    }
    // Only a dialog that holds the keyboard hands it on.
    QQuickItem *focus = window->activeFocusItem();
    if (focus && !KeyboardSupport::isInside(focus, closing)) {
        return;
    }
    QQuickItem *top = topDialog();
    if (previous && previous->isVisible() && (!top || KeyboardSupport::isInside(previous, top))) {
        previous->forceActiveFocus(reason);
    } else if (top) {
        KeyboardSupport::focusDialog(top);
    } else if (closing) {
        // Nothing to go back to: the page takes the keys again.
        closing->setFocus(false);
        if (QQuickItem *canvas = m_layer->parentItem()) {
            canvas->forceActiveFocus(Qt::PopupFocusReason);
        }
    }
}

QQuickItem *QmlDialogHost::topDialog() const
{
    for (auto it = m_items.crbegin(); it != m_items.crend(); ++it) {
        if (*it && !(*it)->property("closing").toBool()) {
            return *it;
        }
    }
    return nullptr;
}

namespace {

// The dialog's item, made on the layer's engine with the request's
// properties and owned by C++; throws when it cannot be made.
QQuickItem *makeDialogItem(QQuickItem *layer, const DialogRequest &request)
{
    QQmlEngine *engine = qmlEngine(layer);
    if (!engine) {
        throw ledger::StateError(QStringLiteral("No QML engine for dialogs"));
    }
    const QString name = request.typeName();
    QQmlComponent component(engine, request.kind.url());
    // A component with errors cannot be made (creating it anyway crashes).
    if (component.isError()) {
        throw ledger::StateError(
            QStringLiteral("Dialog %1 could not be made: %2").arg(name, component.errorString()));
    }
    QVariantMap initial = request.properties;
    initial.insert(QStringLiteral("barrierDismissible"), request.barrierDismissible);
    QObject *object = component.createWithInitialProperties(initial, qmlContext(layer));
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        delete object;
        throw ledger::StateError(
            QStringLiteral("Dialog %1 could not be made: %2").arg(name, component.errorString()));
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

} // namespace

QCoro::Task<QVariant> QmlDialogHost::open(DialogRequest request)
{
    if (!m_layer) {
        throw ledger::StateError(QStringLiteral("No dialog layer"));
    }
    QQuickItem *item = makeDialogItem(m_layer, request);
    const QString name = request.typeName();
    QPointer<QQuickItem> previousFocus(m_layer->window() ? m_layer->window()->activeFocusItem()
                                                         : nullptr);
    // A control the keyboard had (its focus ring showing) gets the keys back
    // as from the keyboard, so its ring shows again; after a click it does not.
    const Qt::FocusReason returnReason =
        previousFocus && previousFocus->property("visualFocus").toBool() ? Qt::TabFocusReason
                                                                         : Qt::PopupFocusReason;
    item->setParentItem(m_layer);
    item->setParent(m_layer);
    m_items.append(item);
    ++m_open;
    // Focus set while the dialog was made is lost when it is placed: it is
    // given again now that the dialog is on the window.
    KeyboardSupport::focusDialog(item);
    emit opened(name);

    auto pending = std::make_shared<Pending>();
    // finished(var) is the dialog's way out; the item stays while it fades.
    const int signalIndex = item->metaObject()->indexOfSignal("finished(QVariant)");
    if (signalIndex < 0) {
        --m_open;
        item->deleteLater();
        throw ledger::StateError(QStringLiteral("Dialog %1 has no finished signal").arg(name));
    }
    auto *watcher = new DialogWatcher(item);
    QPointer<QmlDialogHost> self(this);
    QPointer<QQuickItem> guard(item);
    watcher->onDone = [pending, self, guard, name, previousFocus,
                       returnReason](const QVariant &result, bool destroyed) {
        if (pending->done) {
            return;
        }
        if (self) {
            --self->m_open;
            self->returnFocus(guard, previousFocus, returnReason);
            emit self->closed(name);
        }
        if (!destroyed && guard) {
            // Removed once the fade-out has run.
            QTimer::singleShot(400, guard.data(), [guard] {
                if (guard) {
                    guard->deleteLater();
                }
            });
        }
        finish(pending, result);
    };
    QObject::connect(
        item, item->metaObject()->method(signalIndex), watcher,
        watcher->metaObject()->method(watcher->metaObject()->indexOfSlot("onFinished(QVariant)")));
    QObject::connect(item, &QObject::destroyed, this,
                     [watcherDone = watcher->onDone] { watcherDone({}, true); });
    PendingAwaitable awaitable{pending};
    QVariant result = co_await awaitable;
    co_return result;
}

} // namespace app

#include "dialog_host.moc"
