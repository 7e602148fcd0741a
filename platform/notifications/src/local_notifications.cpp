/*
 * Keeps pending notifications in a JSON file and shows those that have fallen due. The file is the
 * only copy of the list: each change reads it whole, alters the list and writes it back, without a
 * lock, so changes must come one at a time. The timer set going by start() calls fireDue(), which
 * hands due entries to the presenter and stores what remains. Changes set a damaged file aside
 * first, while listing and firing leave it where it is and report the error.
 */
#include "platform/local_notifications.h"

#include "platform/app_folders.h"
#include "platform/json_nesting.h"
#include "platform/stored_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace platform {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString qstr(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

Json toJson(const PendingNotification &n)
{
    Json o = Json::object();
    o["id"] = n.id;
    o["title"] = utf8(n.title);
    o["body"] = utf8(n.body);
    // The zone is stored beside the time because the offset in "at" fits one moment only. The next
    // days of a daily notification need the zone's own rules for clock changes.
    o["zone"] = n.scheduledAt.timeZone().id().toStdString();
    // This format has no fractions of a second, so a time read back is cut to the whole second.
    o["at"] = utf8(n.scheduledAt.toString(Qt::ISODate));
    o["repeat"] = n.repeatsDaily ? "daily" : "none";
    o["exact"] = n.exact;
    return o;
}

PendingNotification fromJson(const Json &o)
{
    // Only the id, the time and the zone are required. One entry without them makes read() fail
    // for the whole list.
    if (!o.is_object() || !o.contains("id") || !o["id"].is_number_integer()) {
        throw NotificationError(QString::fromLatin1(kNotificationFileError),
                                QStringLiteral("A pending notification has no id"));
    }
    PendingNotification n;
    n.id = o["id"].get<int>();
    n.title = qstr(o.value("title", Json()));
    n.body = qstr(o.value("body", Json()));
    const QDateTime at = QDateTime::fromString(qstr(o.value("at", Json())), Qt::ISODate);
    QTimeZone zone(qstr(o.value("zone", Json())).toUtf8());
    if (!at.isValid() || !zone.isValid()) {
        throw NotificationError(
            QString::fromLatin1(kNotificationFileError),
            QStringLiteral("Pending notification %1 has no valid time").arg(n.id));
    }
    // The parsed time knows just its offset. Converting keeps the instant and brings back the
    // named zone that nextDailyAfter() works in.
    n.scheduledAt = at.toTimeZone(zone);
    n.repeatsDaily = o.value("repeat", Json()) == "daily";
    // A missing "exact" counts as true, but a value that is not a boolean counts as false.
    n.exact = o.value("exact", Json(true)) == true;
    return n;
}

// The same wall-clock time on the first day whose occurrence is after `now`.
QDateTime nextDailyAfter(const QDateTime &at, const QDateTime &now)
{
    const QTimeZone zone = at.timeZone();
    const QDate today = now.toTimeZone(zone).date();
    // Due Monday 08:00 and now Thursday 09:30: the later of Tuesday and Thursday is Thursday,
    // 08:00 has passed, so the result is Friday 08:00. At Thursday 07:00 it would be Thursday
    // 08:00. Building from date and time, not adding 24 hours, keeps the wall-clock time when the
    // clocks change.
    QDate day = std::max(at.date().addDays(1), today);
    QDateTime next(day, at.time(), zone);
    if (next <= now) {
        next = QDateTime(day.addDays(1), at.time(), zone);
    }
    return next;
}

} // namespace

std::shared_ptr<NotificationScheduler> NotificationScheduler::forApp()
{
    return std::make_shared<NotificationScheduler>(defaultFilePath());
}

QString NotificationScheduler::defaultFilePath()
{
    return AppFolders::appSupportFolder() + QStringLiteral("/notifications.json");
}

NotificationScheduler::NotificationScheduler(QString filePath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
    , m_presenter(&showDesktopNotification)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    // The clock is asked at each timeout, so one set later with setClock() takes effect too.
    connect(&m_timer, &QTimer::timeout, this, [this] { fireDue(m_clock()); });
}

NotificationScheduler::~NotificationScheduler() = default;

void NotificationScheduler::initialize(const QString &appName)
{
    // Stored before the check, so later showings carry the name even if this call throws.
    m_appName = appName;
    if (!desktopNotificationsReachable()) {
        throw NotificationError(
            QString::fromLatin1(kNotificationNoSessionBus),
            QStringLiteral("The desktop notification service is not reachable"));
    }
}

QList<PendingNotification> NotificationScheduler::read() const
{
    QFile file(m_path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw NotificationError(
            QString::fromLatin1(kNotificationFileError),
            QStringLiteral("Cannot read %1: %2").arg(m_path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    const Json doc = platform::json::parseOrDiscarded<Json>(std::string_view(bytes));
    // Text that is not JSON or nests too deeply comes back as a discarded value, which is no
    // array, so it is refused here as well.
    if (!doc.is_array()) {
        throw NotificationError(QString::fromLatin1(kNotificationFileError),
                                QStringLiteral("%1 is not a list of notifications").arg(m_path));
    }
    QList<PendingNotification> list;
    for (const Json &item : doc) {
        list.append(fromJson(item));
    }
    return list;
}

void NotificationScheduler::write(const QList<PendingNotification> &list) const
{
    QList<PendingNotification> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.scheduledAt != b.scheduledAt ? a.scheduledAt < b.scheduledAt : a.id < b.id;
    });
    Json doc = Json::array();
    for (const PendingNotification &n : sorted) {
        doc.push_back(toJson(n));
    }
    // Titles and bodies name the user's entries: owner-only, like the rest
    // of the app's data.
    const QString folder = QFileInfo(m_path).path();
    if (!QFileInfo(folder).isDir()) {
        if (folder == AppFolders::appSupportFolder()) {
            AppFolders::ensureAppSupportFolder();
        } else {
            // The result is not needed: if the folder is still missing, replace() fails and the
            // error is passed on below.
            QDir().mkpath(folder);
        }
    }
    try {
        StoredFileWriter::replace(m_path, doc.dump(2) + "\n");
    } catch (const StoredFileError &error) {
        throw NotificationError(QString::fromLatin1(kNotificationFileError), error.message());
    }
}

QList<PendingNotification> NotificationScheduler::readForUpdate() const
{
    try {
        return read();
    } catch (const NotificationError &) {
        // With no file left there is nothing to set aside, so the read error goes to the caller.
        if (!QFile::exists(m_path)) {
            throw;
        }
        // A damaged list is set aside, not written over; the reminders in it
        // are scheduled again by the app.
        QString aside = m_path + QStringLiteral(".unreadable");
        // Earlier damaged files are kept: the names tried are ".unreadable", then ".unreadable_2",
        // ".unreadable_3" and so on.
        for (int n = 2; QFile::exists(aside); ++n) {
            aside = m_path + QStringLiteral(".unreadable_%1").arg(n);
        }
        // If the file cannot be moved, the original error is thrown again. Returning an empty list
        // would let the caller write over it.
        if (!QFile::rename(m_path, aside)) {
            throw;
        }
        return {};
    }
}

void NotificationScheduler::zonedSchedule(const PendingNotification &notification)
{
    if (!notification.scheduledAt.isValid()) {
        throw NotificationError(
            QString::fromLatin1(kNotificationBadTime),
            QStringLiteral("Notification %1 has no valid time").arg(notification.id));
    }
    QList<PendingNotification> list = readForUpdate();
    // Removing before appending keeps one entry per id.
    list.removeIf([&](const PendingNotification &n) { return n.id == notification.id; });
    list.append(notification);
    write(list);
}

void NotificationScheduler::cancel(int id)
{
    QList<PendingNotification> list = readForUpdate();
    if (list.removeIf([&](const PendingNotification &n) { return n.id == id; }) > 0) {
        write(list);
    }
}

void NotificationScheduler::cancelAll()
{
    // The old list is not read, so this works on a damaged file too, and no file is created where
    // there was none.
    if (QFile::exists(m_path)) {
        write({});
    }
}

QList<PendingNotification> NotificationScheduler::pendingNotifications() const
{
    QList<PendingNotification> list = read();
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
        return a.scheduledAt != b.scheduledAt ? a.scheduledAt < b.scheduledAt : a.id < b.id;
    });
    return list;
}

int NotificationScheduler::fireDue(const QDateTime &now)
{
    QList<PendingNotification> list;
    try {
        list = read();
    } catch (const NotificationError &e) {
        if (onError) {
            onError(e);
        }
        return 0;
    }
    int shown = 0;
    bool changed = false;
    QList<PendingNotification> kept;
    for (PendingNotification &n : list) {
        // An entry due exactly at `now` is shown, not kept.
        if (n.scheduledAt > now) {
            kept.append(n);
            continue;
        }
        changed = true;
        try {
            if (m_presenter) {
                m_presenter(m_appName, n.title, n.body);
            }
            // Reached only when the presenter did not throw; without a presenter the entry still
            // counts as shown.
            ++shown;
        } catch (const NotificationError &e) {
            if (onError) {
                onError(e);
            }
        }
        // One showing for any number of missed days.
        if (n.repeatsDaily) {
            // Runs after a failed showing too, so a failing service does not bring the same day's
            // notification back at every check. A one-off entry is dropped by not being added to
            // `kept`.
            n.scheduledAt = nextDailyAfter(n.scheduledAt, now);
            kept.append(n);
        }
    }
    // Most checks find nothing due, and then the file is not rewritten.
    if (changed) {
        try {
            write(kept);
        } catch (const NotificationError &e) {
            if (onError) {
                onError(e);
            }
        }
    }
    return shown;
}

void NotificationScheduler::start(int intervalMs)
{
    m_timer.start(intervalMs);
    // The first check runs from the event loop, after start() has returned, so its errors reach
    // onError and not the caller of start().
    QTimer::singleShot(0, this, [this] { fireDue(m_clock()); });
}

void NotificationScheduler::stop()
{
    // Entries stay in the file. Those that fall due in the meantime are shown once after the next
    // start().
    m_timer.stop();
}

} // namespace platform
