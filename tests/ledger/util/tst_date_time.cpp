/*
 * Checks the conversion between microseconds since the epoch and ISO text, lenient reading of
 * dates, log dates, the id source and strict decimal parsing. The time zone of the C library and
 * the ledger's test clock are process-wide state that the tests share. A test that depends on
 * local time therefore sets its zone before converting, and cleanup puts zone and clock back after
 * each row.
 */
#include "ledger/util/date_time.h"
#include "ledger/util/date_time_testing.h"
#include "ledger/util/format_log_date.h"
#include "ledger/util/id_source.h"
#include "ledger/util/json.h"

#include <QSet>
#include <QTest>
#include <ctime>

using ledger::DateTime;

namespace {

// Local times depend on the zone; each row names the zone it runs in.
void useZone(const QByteArray &zone)
{
    // tzset makes the C library read TZ again; with the variable changed alone, conversions could
    // go on using the old zone. The setting holds for the whole process until the next call.
    qputenv("TZ", zone);
    tzset();
}

// The text carries milliseconds at most, so rows that need finer digits add them to the result, as
// in march + 11.
qint64 utcMicros(const char *isoUtc)
{
    return QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODateWithMs)
               .toMSecsSinceEpoch() *
           1000;
}

} // namespace

class TestDateTime : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this after each row, even when a comparison has failed and left the test early.
    // The clock set in idsStayDistinctUnderAFrozenClock refers to a local variable of that test,
    // so it must be gone before other code asks for the time.
    void cleanup()
    {
        ledger::setClockForTesting({});
        useZone("UTC");
    }

    // The fraction has three digits when the microseconds end in 000 and six otherwise: march
    // gives .010 and march + 11 gives .010011. UTC values end in Z. Local texts carry no offset,
    // so they lead back to the same instant only while the zone stays the same.
    void writesAndReadsBack_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("text");

        const qint64 march = utcMicros("2024-03-05T06:08:09.010Z");
        QTest::newRow("berlin winter")
            << QByteArray("Europe/Berlin") << march << false << "2024-03-05T07:08:09.010";
        QTest::newRow("berlin micro digits")
            << QByteArray("Europe/Berlin") << march + 11 << false << "2024-03-05T07:08:09.010011";
        QTest::newRow("berlin summer")
            << QByteArray("Europe/Berlin") << utcMicros("2024-07-01T10:00:00.000Z") << false
            << "2024-07-01T12:00:00.000";
        QTest::newRow("new york") << QByteArray("America/New_York") << march << false
                                  << "2024-03-05T01:08:09.010";
        QTest::newRow("utc keeps Z")
            << QByteArray("America/New_York") << march << true << "2024-03-05T06:08:09.010Z";
        // Splitting -1 into seconds must round down, not towards zero: second -1 plus 999,999
        // microseconds is the last microsecond of 1969.
        QTest::newRow("one micro before epoch, utc")
            << QByteArray("Europe/Berlin") << qint64(-1) << true << "1969-12-31T23:59:59.999999Z";
        QTest::newRow("one micro before epoch, new york")
            << QByteArray("America/New_York") << qint64(-1) << false
            << "1969-12-31T18:59:59.999999";
        // Years outside 0 to 9999 get a sign and six digits. Year 0 exists, so year -1 lies
        // directly before it: its count is 31,536,000 seconds lower, exactly 365 days.
        QTest::newRow("year 10000") << QByteArray("Europe/Berlin") << qint64(253402300800) * 1000000
                                    << true << "+010000-01-01T00:00:00.000Z";
        QTest::newRow("year 0") << QByteArray("Europe/Berlin") << qint64(-62167219200) * 1000000
                                << true << "0000-01-01T00:00:00.000Z";
        QTest::newRow("year -1") << QByteArray("Europe/Berlin") << qint64(-62198755200) * 1000000
                                 << true << "-000001-01-01T00:00:00.000Z";
    }

    void writesAndReadsBack()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, micros);
        QFETCH(bool, utc);
        QFETCH(QString, text);
        useZone(zone);

        const auto value = DateTime::fromMicroseconds(micros, utc);
        QVERIFY(value);
        QCOMPARE(value->toIsoString(), text);
        const auto back = DateTime::parse(text);
        QVERIFY(back);
        QCOMPARE(back->microsecondsSinceEpoch(), micros);
        QCOMPARE(back->isUtc(), utc);
    }

    // Local texts are written and read with remembered offsets; every ten
    // minutes of a year with its daylight-saving changes they must agree with
    // the system's own conversion, and a zone change must be seen at once.
    void localTextsAgreeWithTheSystem_data()
    {
        // The zones differ in how they change. Lord Howe shifts by 30 minutes and starts the year
        // on summer time; the rule string spells out its changes, the second Sunday in March and
        // the first in November, instead of naming a zone; Kolkata keeps one offset all year.
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("new york") << QByteArray("America/New_York");
        QTest::newRow("half-hour change") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("rule string") << QByteArray("XST3XDT,M3.2.0/2,M11.1.0/2");
        QTest::newRow("no changes") << QByteArray("Asia/Kolkata");
    }

    void localTextsAgreeWithTheSystem()
    {
        QFETCH(QByteArray, zone);
        // The first conversion runs in UTC so that an offset may be remembered for this very
        // instant. The loop begins at the same instant in the new zone, where a leftover UTC
        // offset would show up as a wrong time at once.
        useZone("UTC");
        const auto start = utcMicros("2024-01-01T00:00:00.000Z");
        QCOMPARE(DateTime::fromMicroseconds(start)->toIsoString(), "2024-01-01T00:00:00.000");
        useZone(zone);
        // The extra 7,001 microseconds move the millisecond and microsecond digits on with each
        // step, so the roughly 52,700 samples do not sit on round times. The loop covers 366 days
        // because 2024 is a leap year.
        constexpr qint64 step = 10 * 60 * 1'000'000LL + 7'001;
        for (qint64 micros = start; micros < start + 366 * DateTime::microsecondsPerDay;
             micros += step) {
            const QDateTime system = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
            const QString text = DateTime::fromMicroseconds(micros)->toIsoString();
            // The system text ends at the milliseconds, 23 characters in; the ledger text can have
            // three more digits.
            QCOMPARE(text.left(23), system.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            // When clocks go back, one local time names two instants and the text does not say
            // which. The expected instant is therefore rebuilt from the bare date and time, so
            // parse has to choose as Qt does; comparing with micros would fail for one of the two
            // passes.
            const QDateTime wall(system.date(), system.time(), Qt::LocalTime);
            QCOMPARE(DateTime::parse(text)->millisecondsSinceEpoch(), wall.toMSecsSinceEpoch());
        }
    }

    // A text with Z or an offset gives a UTC value, and one without gives a local value in the
    // row's zone. In unreadable rows the last two columns are fillers that are not compared.
    void readsLeniently_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");

        const QByteArray berlin("Europe/Berlin");
        const QByteArray newYork("America/New_York");
        QTest::newRow("date only is local midnight")
            << berlin << "2024-01-02" << true << utcMicros("2024-01-01T23:00:00.000Z") << false;
        QTest::newRow("space and no seconds") << newYork << "2024-01-02 07:08" << true
                                              << utcMicros("2024-01-02T12:08:00.000Z") << false;
        QTest::newRow("offset gives utc") << newYork << "2024-01-02T07:08:09+02:00" << true
                                          << utcMicros("2024-01-02T05:08:09.000Z") << true;
        QTest::newRow("offset without colon") << berlin << "2024-01-02T07:08:09-0530" << true
                                              << utcMicros("2024-01-02T12:38:09.000Z") << true;
        // The seventh digit rounds the sixth: .1234567 becomes 123,457 microseconds, written here
        // as 123 milliseconds plus 457.
        QTest::newRow("seven fraction digits round")
            << berlin << "2024-01-02T07:08:09.1234567Z" << true
            << utcMicros("2024-01-02T07:08:09.123Z") + 457 << true;
        QTest::newRow("comma fraction") << berlin << "2024-01-02T07:08:09,5Z" << true
                                        << utcMicros("2024-01-02T07:08:09.500Z") << true;
        QTest::newRow("basic form") << berlin << "20240102T070809Z" << true
                                    << utcMicros("2024-01-02T07:08:09.000Z") << true;
        QTest::newRow("hour 24 is next midnight") << newYork << "2024-01-02T24:00:00" << true
                                                  << utcMicros("2024-01-03T05:00:00.000Z") << false;
        QTest::newRow("signed six digit year") << berlin << "+010000-01-01T00:00:00.000Z" << true
                                               << qint64(253402300800) * 1000000 << true;
        // Berlin jumps from 02:00 to 03:00 that night, so 02:30 does not exist. It is read with
        // the winter offset of one hour, giving 01:30 UTC, which local clocks show as 03:30.
        QTest::newRow("skipped by daylight saving")
            << berlin << "2024-03-31T02:30:00" << true << utcMicros("2024-03-31T01:30:00.000Z")
            << false;
        QTest::newRow("not a date") << berlin << "yesterday" << false << qint64(0) << false;
        QTest::newRow("empty") << berlin << "" << false << qint64(0) << false;
        QTest::newRow("month 13") << berlin << "2024-13-01" << false << qint64(0) << false;
        QTest::newRow("february 30") << berlin << "2024-02-30" << false << qint64(0) << false;
        QTest::newRow("minute 60") << berlin << "2024-01-02T07:60" << false << qint64(0) << false;
        QTest::newRow("trailing text")
            << berlin << "2024-01-02T07:08:09Zx" << false << qint64(0) << false;
        QTest::newRow("beyond the range")
            << berlin << "+999999-01-01T00:00:00Z" << false << qint64(0) << false;
    }

    void readsLeniently()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(qint64, micros);
        QFETCH(bool, utc);
        useZone(zone);

        const auto value = DateTime::parse(text);
        QCOMPARE(bool(value), readable);
        if (readable) {
            QCOMPARE(value->microsecondsSinceEpoch(), micros);
            QCOMPARE(value->isUtc(), utc);
        } else {
            // parse reports failure with an empty result, while parseOrEpoch has to turn the same
            // text into the epoch.
            QCOMPARE(DateTime::parseOrEpoch(text), DateTime::epoch());
        }
    }

    void formatsLogDates_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short month keeps its point") << "2026-05-01"
                                                     << "May. 1, 2026";
        QTest::newRow("late evening") << "2024-12-09T23:59:00"
                                      << "Dec. 9, 2024";
        QTest::newRow("january") << "2025-01-05"
                                 << "Jan. 5, 2025";
        QTest::newRow("september") << "2025-09-30"
                                   << "Sep. 30, 2025";
        // At this instant it is still 19:30 on February 28 in New York, the zone the test sets, so
        // the row fails if a UTC value is moved to local time first.
        QTest::newRow("utc value uses its own day") << "2025-03-01T00:30:00Z"
                                                    << "Mar. 1, 2025";
    }

    void formatsLogDates()
    {
        QFETCH(QString, time);
        QFETCH(QString, expected);
        useZone("America/New_York");
        QCOMPARE(ledger::formatLogDate(DateTime::parseOrEpoch(time)), expected);
    }

    // With the clock standing still, ids stay distinct only if the source steps past the last one
    // it gave. previous starts at 0, so the first id must be positive as well.
    void idsStayDistinctUnderAFrozenClock()
    {
        qint64 clock = 1'700'000'000'000'000;
        ledger::setClockForTesting([&clock] { return clock; });
        QSet<QString> ids;
        qint64 previous = 0;
        for (int i = 0; i < 2000; ++i) {
            const qint64 id = ledger::nextIdMicroseconds();
            QVERIFY(id > previous);
            previous = id;
            ids.insert(QString::number(id));
        }
        QCOMPARE(ids.size(), 2000);

        // A clock that steps back never repeats an id; one that moves ahead
        // gives the time itself again.
        clock -= 1'000'000;
        QVERIFY(ledger::nextIdMicroseconds() > previous);
        // After the step back of one second, this jump of 10,000 seconds leaves the clock 9,999
        // seconds past its frozen value, well beyond the ids taken so far.
        clock += 10'000'000'000;
        QCOMPARE(ledger::nextId(), QString::number(clock));
    }

    // Apart from white space around it, the whole text has to be a finite decimal number. Digits
    // may be missing on one side of the point, as in -.5 and +3.
    void readsDecimalLiteralsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("value");
        QTest::newRow("fraction") << "12.50" << true << 12.5;
        QTest::newRow("white space") << " 7 " << true << 7.0;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("signs") << "-.5" << true << -0.5;
        QTest::newRow("plus and point") << "+3." << true << 3.0;
        // The C function strtod takes nan, infinity and hex, and reads 1 from a bare 1e, so a
        // plain call to it would not satisfy these rows. 1e400 lies above the largest double,
        // about 1.8e308, and is refused rather than turned into infinity.
        QTest::newRow("nan") << "NaN" << false << 0.0;
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        QTest::newRow("overflow") << "1e400" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("decimal comma") << "1,5" << false << 0.0;
        QTest::newRow("bare exponent") << "1e" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }

    void readsDecimalLiteralsOnly()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(double, value);
        const auto parsed = ledger::json::parseDecimal(text.toStdString());
        QCOMPARE(bool(parsed), readable);
        if (readable) {
            QCOMPARE(*parsed, value);
        }
    }
};

QTEST_GUILESS_MAIN(TestDateTime)
#include "tst_date_time.moc"
