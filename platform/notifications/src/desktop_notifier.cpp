/*
 * Sends notifications to the desktop's service with a blocking D-Bus call, and checks separately
 * whether that service is running or can be started. Neither function keeps state, and showing
 * does not depend on the check having been made.
 */
#include "platform/local_notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// Notification servers may read the body as markup; titles and notes come
// from the user's data and are shown as they were typed.
QString plainBody(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

bool desktopNotificationsReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // interface() is null without a connection, and the queries below go through it.
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
    if (registered.isValid() && registered.value()) {
        return true;
    }
    // Servers are often started on demand.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

void showDesktopNotification(const QString &appName, const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        throw NotificationError(QString::fromLatin1(kNotificationNoSessionBus),
                                QStringLiteral("No session bus to show notifications on"));
    }
    // The service name is passed twice because the interface has the same name as the service.
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // The order and integer widths must match the signature of Notify. The 0 replaces no earlier
    // notification, and -1 leaves the display time to the server.
    call << appName << quint32(0) << QString() << title << plainBody(body) << QStringList()
         << QVariantMap() << qint32(-1);
    // Blocks the calling thread for up to five seconds. A time-out also arrives as an error
    // message, so it throws below like a refusal.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw NotificationError(
            QString::fromLatin1(kNotificationFailed),
            QStringLiteral("The notification service refused: %1").arg(reply.errorMessage()));
    }
}

} // namespace platform
