// Whether the desktop asks apps to be dark: the home page takes its
// brightness from here. Qt 6.4 has no colour-scheme hint, so the setting is
// read from the desktop itself: the freedesktop appearance portal on Linux,
// the "apps use light theme" value on Windows, light anywhere else or when
// the desktop does not answer. Tests and the screenshot command use a fixed
// source.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace app {

class PlatformBrightness : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
public:
    using QObject::QObject;

    [[nodiscard]] bool dark() const { return m_dark; }

    // The desktop's own setting for this platform.
    static std::shared_ptr<PlatformBrightness> system();

signals:
    void darkChanged();

protected:
    void setDark(bool dark);

private:
    bool m_dark = false;
};

// A brightness that changes only when told (tests, screenshots).
class FixedBrightness final : public PlatformBrightness
{
    Q_OBJECT
public:
    explicit FixedBrightness(bool dark = false, QObject *parent = nullptr);
    void set(bool dark) { setDark(dark); }
};

// The freedesktop appearance portal's "color-scheme" (1: prefer dark),
// read once without blocking and followed while it changes. A portal without
// a backend can hold a call for 25 s: an answer later than timeoutMs is
// ignored and the brightness stays light.
class PortalBrightness final : public PlatformBrightness
{
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 1000;

    explicit PortalBrightness(QDBusConnection bus, int timeoutMs = defaultTimeoutMs,
                              QObject *parent = nullptr);

    // True once the first read has ended (answered, failed or timed out).
    [[nodiscard]] bool settled() const { return m_settled; }

signals:
    void settledChanged();

private slots:
    void onSettingChanged(const QDBusMessage &message);

private:
    void read(const QString &method);
    void readFinished(QDBusPendingCallWatcher *call, const QString &method);
    void settle();
    void apply(const QVariant &value);

    QDBusConnection m_bus;
    int m_timeoutMs;
    bool m_settled = false;
};

} // namespace app
