/*
 * Learns whether the desktop prefers dark and keeps the answer as a property. On Windows a
 * registry value is read once; elsewhere a portal is asked over D-Bus without waiting. That read
 * runs from read() to readFinished(), which may ask once more with the older method, then through
 * apply() to settle(). Later changes arrive as signals and go through apply() too, so both ways
 * decode a value alike.
 */
#include "platform_brightness.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSettings>

namespace app {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr uint kPreferDark = 1;
} // namespace

void PlatformBrightness::setDark(bool dark)
{
    // Silent when nothing changes, so a signal repeating the read's answer causes no second
    // notice.
    if (m_dark != dark) {
        m_dark = dark;
        emit darkChanged();
    }
}

FixedBrightness::FixedBrightness(bool dark, QObject *parent)
    : PlatformBrightness(parent)
{
    setDark(dark);
}

std::shared_ptr<PlatformBrightness> PlatformBrightness::system()
{
#ifdef Q_OS_WIN
    QSettings personalize(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                         "CurrentVersion\\Themes\\Personalize"),
                          QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // A missing value counts as light; only a value that is present and 0 is dark.
    return std::make_shared<FixedBrightness>(light.isValid() && light.toInt() == 0);
#else
    return std::make_shared<PortalBrightness>(QDBusConnection::sessionBus());
#endif
}

PortalBrightness::PortalBrightness(QDBusConnection bus, int timeoutMs, QObject *parent)
    : PlatformBrightness(parent)
    , m_bus(std::move(bus))
    , m_timeoutMs(timeoutMs)
{
    // Without a bus this settles inside the constructor, before anyone can connect to
    // settledChanged, so settled() has to be read as well.
    if (!m_bus.isConnected()) {
        settle();
        return;
    }
    // The slot takes the whole message: a signal whose arguments QtDBus would
    // first have to match against typed parameters may never arrive.
    m_bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                  this, SLOT(onSettingChanged(QDBusMessage)));
    // Comes after the subscription, so a change made while the read is on its way is not missed.
    read(QStringLiteral("ReadOne"));
}

void PortalBrightness::read(const QString &method)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    call << kAppearance << kColorScheme;
    // The call's own timeout: a stalled portal answers with an error in time.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher *w) { readFinished(w, method); });
}

void PortalBrightness::readFinished(QDBusPendingCallWatcher *call, const QString &method)
{
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Portals older than ReadOne offer only Read.
        if (method == QLatin1String("ReadOne") &&
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            // Not settled yet: the second read decides. Its method is no longer ReadOne, so there
            // is no third.
            read(QStringLiteral("Read"));
            return;
        }
        settle();
        return;
    }
    if (!reply.arguments().isEmpty()) {
        // Done before settle(), so dark is up to date when settledChanged is heard.
        apply(reply.arguments().constFirst());
    }
    settle();
}

void PortalBrightness::apply(const QVariant &value)
{
    // Read wraps the value in one more variant than ReadOne.
    QVariant inner = value;
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>()) {
        inner = inner.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    // 1 gives dark; 0, 2 and a value that is no number give light.
    setDark(ok && scheme == kPreferDark);
}

void PortalBrightness::settle()
{
    if (!m_settled) {
        m_settled = true;
        emit settledChanged();
    }
}

void PortalBrightness::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    // The signal carries namespace, key and value, and comes for other settings too; those are
    // dropped here.
    if (args.size() == 3 && args[0].toString() == kAppearance &&
        args[1].toString() == kColorScheme) {
        apply(args[2]);
    }
}

} // namespace app
