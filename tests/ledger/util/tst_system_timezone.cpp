/*
 * Checks the system time zone lookup over a messenger: a handler answers on the channel,
 * SystemTimezone::getTimeZone asks, and waitForTask hands back an optional string. One slot
 * expects a zone name, while the data-driven one prepares a different host for each row and
 * expects an empty optional every time.
 */
#include "plugins/system_timezone_plugin.h"
#include "ledger/util/system_timezone.h"
#include "ledger/util/wait_for_task.h"
#include "vellum/messenger.h"

#include <QTest>
#include <ctime>

using namespace ledger;

class TestSystemTimezone : public QObject
{
    Q_OBJECT

private slots:
    void hostAnswersTheSystemZoneName()
    {
        // Fixing TZ before the question is asked keeps the expected name independent of the
        // machine's own setting. It is not restored, so later slots in the same run see it too.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        vellum::LocalMessenger messenger;
        plugins::installSystemTimezoneHandler(messenger);
        QCOMPARE(waitForTask(SystemTimezone::getTimeZone(&messenger)),
                 std::optional<QString>("Europe/Berlin"));
    }

    void anyFailureIsNoAnswer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("no handler") << "none";
        QTest::newRow("error answer") << "error";
        QTest::newRow("not text") << "number";
        QTest::newRow("system names no zone") << "empty";
        QTest::newRow("no messenger") << "null";
    }

    void anyFailureIsNoAnswer()
    {
        // "none" and "null" match no branch below: the first leaves the messenger without a
        // handler, the second passes a null pointer instead of the messenger.
        QFETCH(QString, host);
        vellum::LocalMessenger messenger;
        if (host == "error") {
            messenger.setMethodHandler(SystemTimezone::channel,
                                       [](const QString &, const QCborValue &, auto reply) {
                                           reply->error("boom", "failed");
                                       });
        } else if (host == "number") {
            messenger.setMethodHandler(
                SystemTimezone::channel,
                [](const QString &, const QCborValue &, auto reply) { reply->success(42); });
        } else if (host == "empty") {
            plugins::installSystemTimezoneHandler(messenger, [] { return QByteArray(); });
        }
        QCOMPARE(waitForTask(SystemTimezone::getTimeZone(host == "null" ? nullptr : &messenger)),
                 std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestSystemTimezone)
#include "tst_system_timezone.moc"
