// Local notifications at a zoned time. Pending notifications live in one JSON
// file in the app-support folder (rewritten atomically on every change); while
// the app runs, the scheduler shows the due ones through the desktop's
// notification service and moves daily ones on to their next day.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <stdexcept>

namespace platform {

// A failure of the notification service; code() names the kind
// ("no_session_bus", "notification_error", "file_error", "bad_time", ...).
class NotificationError : public std::runtime_error
{
public:
    NotificationError(QString code, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_code(std::move(code))
    {
    }
    const QString &code() const { return m_code; }

private:
    QString m_code;
};

inline constexpr const char *kNotificationNoSessionBus = "no_session_bus";
inline constexpr const char *kNotificationFailed = "notification_error";
inline constexpr const char *kNotificationFileError = "file_error";
inline constexpr const char *kNotificationBadTime = "bad_time";

struct PendingNotification
{
    int id = 0;
    QString title;
    QString body;
    // The time with its zone (a QDateTime of Qt::TimeZone); a daily one comes
    // back at the same wall-clock time of each following day in that zone.
    QDateTime scheduledAt;
    bool repeatsDaily = false;
    // Asked for at the exact time (the desktop has no coarser timing).
    bool exact = true;
};

// What the app asks of the local-notification service.
class LocalNotifications
{
public:
    virtual ~LocalNotifications() = default;
    // Connects to the desktop's notification service; NotificationError when
    // it cannot be reached. Scheduling works without it.
    virtual void initialize(const QString &appName) = 0;
    // Replaces any pending notification with the same id.
    virtual void zonedSchedule(const PendingNotification &notification) = 0;
    // Cancelling an id that is not pending is no error.
    virtual void cancel(int id) = 0;
    virtual void cancelAll() = 0;
    // Sorted by time, then id.
    [[nodiscard]] virtual QList<PendingNotification> pendingNotifications() const = 0;
};

// Shows one notification on the desktop; throws NotificationError.
using NotificationPresenter =
    std::function<void(const QString &appName, const QString &title, const QString &body)>;

// The desktop's notification service over the session bus
// (org.freedesktop.Notifications); NotificationError "no_session_bus" when
// there is no session bus.
void showDesktopNotification(const QString &appName, const QString &title, const QString &body);
// Whether the session bus and the notification service can be reached.
[[nodiscard]] bool desktopNotificationsReachable();

class NotificationScheduler final : public QObject, public LocalNotifications
{
    Q_OBJECT

public:
    // The app's scheduler on defaultFilePath().
    static std::shared_ptr<NotificationScheduler> forApp();
    // <app-support folder>/notifications.json
    static QString defaultFilePath();

    explicit NotificationScheduler(QString filePath, QObject *parent = nullptr);
    ~NotificationScheduler() override;

    void initialize(const QString &appName) override;
    void zonedSchedule(const PendingNotification &notification) override;
    void cancel(int id) override;
    void cancelAll() override;
    [[nodiscard]] QList<PendingNotification> pendingNotifications() const override;

    // Shows every notification due at `now` (a UTC or zoned instant); one-off
    // ones are removed, daily ones move on to their next day after `now`.
    // Returns how many were shown. A presenter failure drops that showing
    // (the notification still moves on) and is reported through onError.
    int fireDue(const QDateTime &now);
    // Fires due notifications from a timer while the app runs (checked every
    // intervalMs and at once). The clock gives the current instant.
    void start(int intervalMs = 30'000);
    void stop();

    void setPresenter(NotificationPresenter presenter) { m_presenter = std::move(presenter); }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    std::function<void(const NotificationError &)> onError;

    [[nodiscard]] const QString &filePath() const { return m_path; }

private:
    [[nodiscard]] QList<PendingNotification> read() const;
    // read(), but a file that does not read is renamed aside (".unreadable")
    // and the list starts empty.
    [[nodiscard]] QList<PendingNotification> readForUpdate() const;
    void write(const QList<PendingNotification> &list) const;

    QString m_path;
    QString m_appName;
    NotificationPresenter m_presenter;
    std::function<QDateTime()> m_clock;
    QTimer m_timer;
};

} // namespace platform
