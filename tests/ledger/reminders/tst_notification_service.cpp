/*
 * Tests when and how NotificationService schedules reminders, with the clock, system zone,
 * permission and notification store supplied by each test. Most tests build the service over a
 * file-backed scheduler in a temporary folder and then read back what is pending there; the test
 * of exact timing uses a fake that can refuse it. Tests that depend on the system's zone run the
 * service's init first and tolerate its failure to reach the desktop.
 */
#include "ledger/reminders/notification_service.h"
#include "platform/app_folders.h"
#include "reminder_test_support.h"
#include "ledger/util/system_timezone.h"
#include "ledger/util/wait_for_task.h"
#include "vellum/messenger.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ledger;
using platform::NotificationError;
using platform::PendingNotification;

namespace {

// Refuses exact timing with the given code; records what it keeps.
class RefusingNotifications final : public platform::LocalNotifications
{
public:
    QString exactRefusal;
    QList<PendingNotification> accepted;
    int attempts = 0;

    void initialize(const QString &) override {}
    void zonedSchedule(const PendingNotification &n) override
    {
        // Counted before the refusal, so a refused try counts too. Only exact requests are
        // refused, which lets a second, inexact try succeed.
        ++attempts;
        if (n.exact && !exactRefusal.isEmpty()) {
            throw NotificationError(exactRefusal, QStringLiteral("refused"));
        }
        accepted.append(n);
    }
    void cancel(int) override {}
    void cancelAll() override {}
    QList<PendingNotification> pendingNotifications() const override { return accepted; }
};

// The name is taken by value, so it lives in the coroutine itself and not in the lambda that
// called it.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> name)
{
    co_return name;
}

} // namespace

class TestNotificationService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The service under test shares this object, so a test can look at what was scheduled without
    // asking the service.
    std::shared_ptr<platform::NotificationScheduler> m_pending;
    DateTime m_now;

    std::shared_ptr<NotificationService>
    service(std::optional<QString> systemZone = "Europe/Berlin")
    {
        NotificationService::Services s;
        s.notifications = m_pending;
        // Reads m_now at every call, so a test sets the time by assigning the member. The lambda
        // holds this, so the service must not outlive the test object.
        s.clock = [this] { return m_now; };
        s.systemTimeZoneName = [systemZone] { return answer(systemZone); };
        return std::make_shared<NotificationService>(std::move(s));
    }

    // init, whose desktop connection fails here (no session bus), after the
    // zone is applied.
    static void initIgnoringDesktop(NotificationService &s)
    {
        // An init that succeeds is accepted as well; a NotificationError with a different code
        // fails the test. QCOMPARE returns only from this helper, so the calling test still runs
        // on.
        try {
            waitForTask(s.init());
        } catch (const NotificationError &e) {
            QCOMPARE(e.code(), QString::fromLatin1(platform::kNotificationNoSessionBus));
        }
    }

private slots:
    void initTestCase()
    {
        testing::useBerlinTime();
        QVERIFY(m_dir.isValid());
    }

    // Qt Test calls this before every test function and every data row. The file is removed before
    // the new scheduler is made, so that no reminder from an earlier row is there to be found.
    void init()
    {
        QFile::remove(m_dir.filePath("pending.json"));
        m_pending =
            std::make_shared<platform::NotificationScheduler>(m_dir.filePath("pending.json"));
    }

    // Reminders are due at 08:00, 12:00 and 18:00, and each expected list is in order of time, not
    // of hour. In the last row, adding 24 hours to 08:00+01:00 on 28 March would give 09:00+02:00,
    // so the next day has to be reckoned on the wall clock.
    void dailyRemindersComeAtTheNextLocalHours_data()
    {
        QTest::addColumn<DateTime>("now");
        QTest::addColumn<QStringList>("expected");
        // 08:00 and 12:00 have passed and move to tomorrow, while 18:00 is still to come today.
        QTest::newRow("12:30") << testing::berlin(2026, 1, 14, 12, 30)
                               << QStringList{"2026-01-14T18:00:00+01:00",
                                              "2026-01-15T08:00:00+01:00",
                                              "2026-01-15T12:00:00+01:00"};
        // A reminder due at this very moment counts as still to come; only an hour already past
        // moves to the next day.
        QTest::newRow("on the hour is still today")
            << testing::berlin(2026, 1, 14, 8, 0)
            << QStringList{"2026-01-14T08:00:00+01:00", "2026-01-14T12:00:00+01:00",
                           "2026-01-14T18:00:00+01:00"};
        QTest::newRow("evening") << testing::berlin(2026, 1, 14, 18, 1)
                                 << QStringList{"2026-01-15T08:00:00+01:00",
                                                "2026-01-15T12:00:00+01:00",
                                                "2026-01-15T18:00:00+01:00"};
        // The clocks go forward in the night to 29 March: tomorrow's reminders
        // stay at 08:00 and 12:00 on the wall clock.
        QTest::newRow("before summer time")
            << testing::berlin(2026, 3, 28, 19, 0)
            << QStringList{"2026-03-29T08:00:00+02:00", "2026-03-29T12:00:00+02:00",
                           "2026-03-29T18:00:00+02:00"};
    }

    void dailyRemindersComeAtTheNextLocalHours()
    {
        QFETCH(DateTime, now);
        QFETCH(QStringList, expected);
        m_now = now;
        auto s = service();
        initIgnoringDesktop(*s);
        waitForTask(s->scheduleDailyReminders());
        // Again: the same three ids are replaced, not added.
        waitForTask(s->scheduleDailyReminders());

        QStringList times;
        for (const PendingNotification &n : m_pending->pendingNotifications()) {
            QVERIFY(n.repeatsDaily);
            // The printed offset alone would not tell Berlin from another zone that is also at
            // +01:00, so the zone's id is compared too.
            QCOMPARE(n.scheduledAt.timeZone().id(), QByteArray("Europe/Berlin"));
            times << n.scheduledAt.toString(Qt::ISODate);
        }
        QCOMPARE(times, expected);

        waitForTask(s->cancelDailyReminders());
        QVERIFY(m_pending->pendingNotifications().isEmpty());
    }

    void initKeepsTheZoneUnlessTheSystemNamesAKnownOne_data()
    {
        QTest::addColumn<QString>("startUpZone");
        QTest::addColumn<std::optional<QString>>("systemZone");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no answer keeps start-up's zone")
            << "Europe/Berlin" << std::optional<QString>() << QByteArray("Europe/Berlin");
        QTest::newRow("empty answer")
            << "Europe/Berlin" << std::optional<QString>("") << QByteArray("Europe/Berlin");
        QTest::newRow("unknown name") << "Europe/Berlin" << std::optional<QString>("Mars/Olympus")
                                      << QByteArray("Europe/Berlin");
        QTest::newRow("known name") << "Europe/Berlin" << std::optional<QString>("America/New_York")
                                    << QByteArray("America/New_York");
        // An empty start-up zone means setLocalZone() is not called. The result is UTC although
        // the process itself runs on Berlin time.
        QTest::newRow("nothing at all is UTC")
            << "" << std::optional<QString>() << QByteArray("UTC");
    }

    void initKeepsTheZoneUnlessTheSystemNamesAKnownOne()
    {
        QFETCH(QString, startUpZone);
        QFETCH(std::optional<QString>, systemZone);
        QFETCH(QByteArray, expected);
        auto s = service(systemZone);
        // Set before init, so that init has a zone to keep or to replace.
        if (!startUpZone.isEmpty()) {
            s->setLocalZone(QTimeZone(startUpZone.toUtf8()));
        }
        initIgnoringDesktop(*s);
        QCOMPARE(s->localZone().id(), expected);
    }

    void appServiceAsksTheHostAndKeepsItsFileInTheAppFolder()
    {
        vellum::LocalMessenger messenger;
        // The handler must be in place before init runs, since init is what asks for the zone. The
        // messenger is declared before the service and so outlives it.
        messenger.setMethodHandler(SystemTimezone::channel,
                                   [](const QString &, const QCborValue &, auto reply) {
                                       reply->success(QStringLiteral("Asia/Tokyo"));
                                   });
        auto app = NotificationService::createForApp(&messenger);
        initIgnoringDesktop(*app);
        QCOMPARE(app->localZone().id(), QByteArray("Asia/Tokyo"));
        // This service runs on the real clock, not m_now, so the time is taken a day ahead of now
        // to be in the future.
        waitForTask(app->scheduleNotification(
            5, "t", "b", DateTime::now().addMicroseconds(DateTime::microsecondsPerDay)));
        // This reads the app's own store, which init() does not clear; the count of 1 relies on
        // nothing else being pending there.
        QCOMPARE(platform::NotificationScheduler::forApp()->pendingNotifications().size(), 1);
        QVERIFY(platform::NotificationScheduler::defaultFilePath().startsWith(
            platform::AppFolders::appSupportFolder()));
    }

    void exactTimingFallsBackOnlyWhenNotPermitted_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<int>("attempts");
        QTest::newRow("exact allowed") << QString() << true << 1;
        // Two attempts: the exact one is refused, then the same reminder is accepted without exact
        // timing. Any other code, as in the next row, ends after one attempt and is thrown to the
        // caller.
        QTest::newRow("exact not permitted") << "exact_alarms_not_permitted" << true << 2;
        QTest::newRow("other error reaches the caller") << "notification_error" << false << 1;
    }

    void exactTimingFallsBackOnlyWhenNotPermitted()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, scheduled);
        QFETCH(int, attempts);
        auto fake = std::make_shared<RefusingNotifications>();
        fake->exactRefusal = refusal;
        m_now = testing::berlin(2026, 1, 14, 12, 30);
        NotificationService::Services s;
        s.notifications = fake;
        s.clock = [this] { return m_now; };
        NotificationService notifications(std::move(s));

        bool threw = false;
        try {
            waitForTask(
                notifications.scheduleNotification(7, "t", "b", testing::berlin(2026, 1, 20)));
        } catch (const NotificationError &e) {
            threw = true;
            QCOMPARE(e.code(), refusal);
        }
        // Each row ends in one of two ways: the reminder is kept or the error comes out, never
        // both and never neither.
        QCOMPARE(threw, !scheduled);
        QCOMPARE(fake->attempts, attempts);
        QCOMPARE(fake->accepted.size(), scheduled ? 1 : 0);
        if (scheduled) {
            // The kept reminder is exact only if nothing was refused; after the fallback it must
            // be marked inexact.
            QCOMPARE(fake->accepted.first().exact, refusal.isEmpty());
        }
    }

    void oneOffReminderNeedsAFutureTimeAndPermission_data()
    {
        QTest::addColumn<DateTime>("time");
        QTest::addColumn<int>("permission"); // 1 yes, 0 no, -1 the check fails
        QTest::addColumn<bool>("scheduled");
        const DateTime future = testing::berlin(2026, 2, 1);
        QTest::newRow("future") << future << 1 << true;
        // One minute before the fixed clock of 12:30, with permission given, so only the time can
        // be the reason for dropping it.
        QTest::newRow("past") << testing::berlin(2026, 1, 14, 12, 29) << 1 << false;
        QTest::newRow("no permission") << future << 0 << false;
        QTest::newRow("check fails") << future << -1 << false;
    }

    void oneOffReminderNeedsAFutureTimeAndPermission()
    {
        QFETCH(DateTime, time);
        QFETCH(int, permission);
        QFETCH(bool, scheduled);
        m_now = testing::berlin(2026, 1, 14, 12, 30);
        NotificationService::Services s;
        s.notifications = m_pending;
        s.clock = [this] { return m_now; };
        // The co_return makes the whole lambda a coroutine, so the exception is kept in the task
        // and comes out when the task is awaited, not at the call.
        s.permission = [permission]() -> QCoro::Task<bool> {
            if (permission < 0) {
                throw std::runtime_error("no permission service");
            }
            co_return permission == 1;
        };
        NotificationService notifications(std::move(s));
        // init is not run here, so the zone is set by hand. In UTC, midnight of 1 February in
        // Berlin would read as 23:00 on 31 January and miss the expected text.
        notifications.setLocalZone(QTimeZone("Europe/Berlin"));
        // Not wrapped in a try: a past time, a missing permission or a failing check must drop the
        // reminder quietly, and an exception here would fail the row.
        waitForTask(notifications.scheduleNotification(42, "Title", "Body", time));
        const auto pending = m_pending->pendingNotifications();
        QCOMPARE(pending.size(), scheduled ? 1 : 0);
        if (scheduled) {
            QCOMPARE(pending.first().scheduledAt.toString(Qt::ISODate),
                     QString("2026-02-01T00:00:00+01:00"));
            QVERIFY(!pending.first().repeatsDaily);
            waitForTask(notifications.cancel(42));
            QVERIFY(m_pending->pendingNotifications().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notification_service.moc"
