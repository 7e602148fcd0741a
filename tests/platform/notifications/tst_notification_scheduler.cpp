/*
 * Drives a NotificationScheduler against a JSON file in a temporary folder and checks what it
 * stores, what it fires and which errors come out. The tests schedule entries at fixed Berlin
 * times and hand fireDue() a chosen "now", so no result depends on the clock. A presenter lambda
 * stands in for the desktop and records or refuses what it is given. The storage file is the state
 * that tests and schedulers share: it is removed before each test, and a second scheduler on the
 * same path shows what was really kept.
 */
#include "platform/local_notifications.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using platform::NotificationError;
using platform::NotificationScheduler;
using platform::PendingNotification;

namespace {

// A named zone fixes the expected offsets, +01:00 in winter and +02:00 in summer, whatever zone
// the machine runs in.
const QTimeZone berlin("Europe/Berlin");

QDateTime at(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin);
}

// Title and body follow from the id, so a test can tell from the text alone which entry it sees:
// id 2 gives "Title 2". The markup in the body has to come back unchanged.
PendingNotification notification(int id, const QDateTime &when, bool daily = false)
{
    PendingNotification n;
    n.id = id;
    n.title = QStringLiteral("Title %1").arg(id);
    n.body = QStringLiteral("Body <b>%1</b>").arg(id);
    n.scheduledAt = when;
    n.repeatsDaily = daily;
    return n;
}

} // namespace

class TestNotificationScheduler : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The "sub" folder does not exist at first, so the first scheduler to write has to create it.
    QString path() const { return m_dir.filePath("sub/notifications.json"); }

private slots:
    // Removes just the storage file. The folder belongs to the test object and lives on through
    // all tests.
    void init() { QFile::remove(path()); }

    void keepsPendingNotificationsInItsFile()
    {
        {
            // The inner scope ends this scheduler before the file is examined, so the reopened one
            // can know the entries from disk alone.
            NotificationScheduler scheduler(path());
            scheduler.zonedSchedule(notification(2, at(2026, 5, 2, 8), true));
            scheduler.zonedSchedule(notification(1, at(2026, 5, 3, 8)));
            // Same id: replaced.
            scheduler.zonedSchedule(notification(1, at(2026, 5, 1, 18)));
            scheduler.zonedSchedule(notification(3, at(2026, 5, 4, 8)));
            scheduler.cancel(3);
            // An id that was never scheduled has to be ignored; an exception here would fail the
            // test.
            scheduler.cancel(99);
        }
        // Owner-only: the texts name the user's entries.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(path()) & others, QFileDevice::Permissions());
        NotificationScheduler reopened(path());
        const auto pending = reopened.pendingNotifications();
        QCOMPARE(pending.size(), 2);
        // The list runs by time: id 1, moved to 1 May 18:00, comes before id 2 on 2 May 08:00.
        QCOMPARE(pending[0].id, 1);
        QCOMPARE(pending[0].scheduledAt.toString(Qt::ISODate),
                 QString("2026-05-01T18:00:00+02:00"));
        // The offset alone would satisfy the check above, but a daily entry needs the zone's rules
        // to follow clock changes.
        QCOMPARE(pending[0].scheduledAt.timeZone(), berlin);
        QCOMPARE(pending[0].body, QString("Body <b>1</b>"));
        QVERIFY(!pending[0].repeatsDaily);
        QCOMPARE(pending[1].id, 2);
        QVERIFY(pending[1].repeatsDaily);
    }

    void firesDueOnesAndMovesDailyOnesOn()
    {
        NotificationScheduler scheduler(path());
        QStringList shown;
        scheduler.setPresenter(
            [&](const QString &, const QString &title, const QString &) { shown << title; });
        // Daily at 08:00 since well before the clocks went forward on 29 March.
        scheduler.zonedSchedule(notification(1, at(2026, 3, 20, 8), true));
        scheduler.zonedSchedule(notification(2, at(2026, 3, 30, 9)));
        scheduler.zonedSchedule(notification(3, at(2026, 3, 30, 20)));

        // At noon ids 1 and 2 are due and id 3, at 20:00, is not. The eleven occurrences of id 1
        // from 20 to 30 March count as one.
        QCOMPARE(scheduler.fireDue(at(2026, 3, 30, 12)), 2);
        QCOMPARE(shown, (QStringList{"Title 1", "Title 2"}));
        const auto pending = scheduler.pendingNotifications();
        QCOMPARE(pending.size(), 2);
        // Missed days are shown once; the next one keeps its wall-clock time.
        QCOMPARE(pending[0].id, 3);
        // Eleven steps of 24 hours from 08:00+01:00 would land on 09:00+02:00; stepping by
        // calendar day keeps 08:00.
        QCOMPARE(pending[1].scheduledAt.toString(Qt::ISODate),
                 QString("2026-03-31T08:00:00+02:00"));
        // The same moment again fires nothing, because id 1 has moved to the next day and id 2 is
        // gone.
        QCOMPARE(scheduler.fireDue(at(2026, 3, 30, 12)), 0);
    }

    void presenterFailureIsReportedAndTheNotificationMovesOn()
    {
        NotificationScheduler scheduler(path());
        QStringList errors;
        scheduler.onError = [&](const NotificationError &e) { errors << e.code(); };
        scheduler.setPresenter([](const QString &, const QString &, const QString &) {
            throw NotificationError(platform::kNotificationNoSessionBus, "no bus");
        });
        scheduler.zonedSchedule(notification(1, at(2026, 3, 30, 9)));
        // The result counts what was shown, so a presenter that throws gives 0. The exception goes
        // to onError and does not leave fireDue().
        QCOMPARE(scheduler.fireDue(at(2026, 3, 30, 12)), 0);
        QCOMPARE(errors, QStringList{platform::kNotificationNoSessionBus});
        // A one-off entry is dropped even though it was not shown, so a lasting failure does not
        // repeat it on each call.
        QVERIFY(scheduler.pendingNotifications().isEmpty());
    }

    void damagedFileIsSetAsideNotWrittenOver()
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ half a list");
        file.close();

        NotificationScheduler scheduler(path());
        // Damage is reported once. The schedule call below then succeeds on a fresh list, and the
        // old bytes are found under the ".unreadable" name.
        QVERIFY_THROWS_EXCEPTION(NotificationError, scheduler.pendingNotifications());
        scheduler.zonedSchedule(notification(1, at(2026, 5, 1, 8)));
        QCOMPARE(scheduler.pendingNotifications().size(), 1);
        QFile aside(path() + ".unreadable");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ half a list"));
    }

    void noSessionBusIsAPlatformError()
    {
        // The tests run without a session bus.
        NotificationScheduler scheduler(path());
        try {
            scheduler.initialize("Ledgerwick");
            QFAIL("initialize should fail without a session bus");
        } catch (const NotificationError &e) {
            QCOMPARE(e.code(), QString(platform::kNotificationNoSessionBus));
        }
        // Scheduling works all the same.
        scheduler.zonedSchedule(notification(1, at(2026, 5, 1, 8)));
        // Scheduling needs the file and not the bus, so a failed initialize() does not stop it.
        QCOMPARE(scheduler.pendingNotifications().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestNotificationScheduler)
#include "tst_notification_scheduler.moc"
