/*
 * Keeps an instant as microseconds since the Unix epoch plus a flag that says whether it is shown
 * in UTC or local time. Calendar fields come from the code's own day arithmetic, which handles
 * years before 0 and after 9999, while Qt supplies the local zone's offsets. toIsoString shifts
 * the instant to wall-clock time and splits it; parse goes the other way, reading fields with
 * Cursor, checking them and turning the wall time back into an instant. The current time comes
 * from the system clock unless a replacement clock is set, and clockMutex guards that choice.
 */
#include "shared/utils/date_time.h"

#include <QTime>
#include <chrono>
#include <mutex>

namespace ledger {

namespace {

constexpr qint64 microsPerMilli = 1000;
constexpr qint64 microsPerSecond = 1'000'000;
constexpr qint64 microsPerMinute = 60 * microsPerSecond;
constexpr qint64 microsPerHour = 60 * microsPerMinute;
constexpr qint64 julianDayOfEpoch = 2440588;
// Days either side of the epoch that the value range can hold, plus a margin
// for zone offsets; anything further is rejected before it could overflow.
constexpr qint64 maxDays = 100'000'002;

// Rounds toward minus infinity where C++ division rounds toward zero: -1 / 1000 gives -1 here, not
// 0. With a positive b the remainder a - q * b therefore stays in 0..b-1, which the splitting of
// instants before 1970 relies on.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date with a year 0.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Day of the March-based year from 0: 1 March gives 2 / 5 + 0 = 0 and 1 January gives (153 *
    // 10 + 2) / 5 = 306.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
    // - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil
{
    qint64 year;
    int month;
    int day;
};

// The inverse of daysFromCivil, using the same March-based years and 400-year eras.
Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Taking the leap days out first keeps the year in 0..399: the last day of an era, 146096,
    // becomes 146096 - 100 + 4 - 1 = 145999, and 145999 / 365 is 399.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 0 is March, 9 is December and 10 is January. The return line
    // adds the year back for January and February.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool isLeapYear(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table; parse tests the month before it calls
    // this.
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Guards the replaceable clock, which the readers of the current time and setClockForTesting
// share.
std::mutex clockMutex;
std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

// Offset of local time from UTC at an instant, in microseconds.
qint64 localOffsetMicros(qint64 micros)
{
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(floorDiv(micros, microsPerMilli), Qt::LocalTime);
    // An instant Qt cannot represent gets offset 0, so its wall time equals UTC.
    return local.isValid() ? qint64(local.offsetFromUtc()) * microsPerSecond : 0;
}

// Instant of local wall-clock fields given as microseconds since the epoch.
std::optional<qint64> instantOfLocalWall(qint64 wall)
{
    const qint64 days = floorDiv(wall, DateTime::microsecondsPerDay);
    const qint64 inDay = wall - days * DateTime::microsecondsPerDay;
    const QDate date = QDate::fromJulianDay(days + julianDayOfEpoch);
    // inDay lies within one day, so its milliseconds are at most 86,399,999 and fit an int.
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(inDay / microsPerMilli));
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid()) {
        // QDateTime holds milliseconds only, so the microseconds below that are added back from
        // the wall time.
        return local.toMSecsSinceEpoch() * microsPerMilli + inDay % microsPerMilli;
    }
    // A date outside Qt's range has no instant. With a valid date only the time of day can be the
    // problem, and that is handled below.
    if (!date.isValid()) {
        return std::nullopt;
    }
    // A wall time skipped by a daylight-saving change: read it with the offset
    // in force before the change, which lands the same distance after it
    // (02:30 on a spring-forward night becomes 03:30).
    return wall - localOffsetMicros(wall - DateTime::microsecondsPerDay);
}

class Cursor
{
public:
    explicit Cursor(QStringView text)
        : m_text(text)
    {
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const
    {
        // Past the end this gives a null QChar, which equals none of the characters the parser
        // looks for, so callers can peek without testing the end first.
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar();
    }
    // The character must not be null, because peek gives that past the end and the position would
    // move beyond the text.
    bool accept(QChar c)
    {
        if (peek() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool isDigitAt(qsizetype ahead) const
    {
        const QChar c = peek(ahead);
        return c >= u'0' && c <= u'9';
    }
    qsizetype digitRun() const
    {
        qsizetype n = 0;
        while (isDigitAt(n)) {
            ++n;
        }
        return n;
    }
    // The caller has already counted the digits, with digitRun or isDigitAt; nothing is checked
    // here.
    qint64 takeNumber(qsizetype digits)
    {
        qint64 value = 0;
        for (qsizetype i = 0; i < digits; ++i) {
            value = value * 10 + (m_text[m_pos++].unicode() - u'0');
        }
        return value;
    }
    // Reads both digits or nothing: on failure the position stays put, which lets parse try
    // another reading at the same place.
    bool twoDigits(qint64 &out)
    {
        if (!isDigitAt(0) || !isDigitAt(1)) {
            return false;
        }
        out = takeNumber(2);
        return true;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<DateTime> DateTime::fromMicroseconds(qint64 microseconds, bool utc)
{
    if (microseconds > maxMicroseconds || microseconds < -maxMicroseconds) {
        return std::nullopt;
    }
    return DateTime(microseconds, utc);
}

std::optional<DateTime> DateTime::fromMilliseconds(qint64 milliseconds, bool utc)
{
    // The limit is applied before the multiplication, so the product cannot overflow.
    constexpr qint64 limit = maxMicroseconds / microsPerMilli;
    if (milliseconds > limit || milliseconds < -limit) {
        return std::nullopt;
    }
    return DateTime(milliseconds * microsPerMilli, utc);
}

qint64 DateTime::currentMicroseconds()
{
    {
        // The replacement clock runs while the lock is held, so it must not itself ask for the
        // current time or set another clock.
        std::lock_guard lock(clockMutex);
        if (testClock()) {
            return testClock()();
        }
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

DateTime DateTime::now()
{
    return DateTime(currentMicroseconds(), false);
}

void DateTime::setClockForTesting(std::function<qint64()> clock)
{
    std::lock_guard lock(clockMutex);
    // An empty function brings the system clock back.
    testClock() = std::move(clock);
}

DateTime DateTime::startOfLocalDay(QDate date)
{
    // The first moment of the day need not be 00:00: where a daylight-saving change skips midnight
    // it is later, for example 01:00.
    return DateTime(date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch() * microsPerMilli, false);
}

DateTime DateTime::fromQDateTime(const QDateTime &dateTime)
{
    // A fixed offset or a named zone becomes UTC: the instant is kept and the zone is dropped.
    return DateTime(dateTime.toMSecsSinceEpoch() * microsPerMilli,
                    dateTime.timeSpec() != Qt::LocalTime);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    // Rounds down, so -1 microsecond gives -1 millisecond and not 0.
    return floorDiv(m_micros, microsPerMilli);
}

DateTime DateTime::addMicroseconds(qint64 microseconds) const
{
    // The range is not checked here, unlike in fromMicroseconds; the caller keeps the sum within
    // bounds.
    return DateTime(m_micros + microseconds, m_utc);
}

qint64 DateTime::wallMicroseconds() const
{
    return m_utc ? m_micros : m_micros + localOffsetMicros(m_micros);
}

QDate DateTime::date() const
{
    // Rounding down puts instants before the epoch on the right day: -1 microsecond in UTC is day
    // -1, 1969-12-31.
    return QDate::fromJulianDay(floorDiv(wallMicroseconds(), microsecondsPerDay) +
                                julianDayOfEpoch);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(),
                                          m_utc ? Qt::UTC : Qt::LocalTime);
}

QString DateTime::toIsoString() const
{
    const qint64 wall = wallMicroseconds();
    const qint64 days = floorDiv(wall, microsecondsPerDay);
    qint64 rest = wall - days * microsecondsPerDay;
    const Civil civil = civilFromDays(days);
    const qint64 hour = rest / microsPerHour;
    rest %= microsPerHour;
    const qint64 minute = rest / microsPerMinute;
    rest %= microsPerMinute;
    const qint64 second = rest / microsPerSecond;
    rest %= microsPerSecond;
    const qint64 milli = rest / microsPerMilli;
    const qint64 micro = rest % microsPerMilli;

    QString text;
    text.reserve(32);
    if (civil.year >= 0 && civil.year <= 9999) {
        text += QStringLiteral("%1").arg(civil.year, 4, 10, QLatin1Char('0'));
    } else {
        // Years beyond four digits, or negative, get a sign and six digits: 10000 becomes +010000
        // and -1 becomes -000001. parse reads both forms.
        text += civil.year < 0 ? u'-' : u'+';
        text += QStringLiteral("%1").arg(civil.year < 0 ? -civil.year : civil.year, 6, 10,
                                         QLatin1Char('0'));
    }
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const auto three = [](qint64 v) {
        return QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0'));
    };
    text += u'-' + two(civil.month) + u'-' + two(civil.day) + u'T' + two(hour) + u':' +
            two(minute) + u':' + two(second) + u'.' + three(milli);
    // Three decimals normally, six when there are microseconds: .120 but .120005.
    if (micro != 0) {
        text += three(micro);
    }
    // Local time carries no mark, and parse takes text without a zone as local, so the flag
    // survives a round trip.
    if (m_utc) {
        text += u'Z';
    }
    return text;
}

// Text with a zone or offset gives a UTC value, text without one a local value; the offset itself
// is not kept. The result is empty on a malformed field, an impossible date or an instant out of
// range.
std::optional<DateTime> DateTime::parse(QStringView text)
{
    Cursor in(text);

    // Date: [+-]?yyyy[yy] then -?MM-?dd (extended or basic form).
    bool negativeYear = false;
    if (in.peek() == u'+' || in.peek() == u'-') {
        negativeYear = in.peek() == u'-';
        in.accept(in.peek());
    }
    const qsizetype run = in.digitRun();
    qsizetype yearDigits = 0;
    // A dash after the digits means they are all year. Otherwise the last four are month and day:
    // 20240501 has a run of 8 and so a year of 4 digits.
    if (in.peek(run) == u'-') {
        yearDigits = run;
    } else {
        yearDigits = run - 4;
    }
    if (yearDigits < 4 || yearDigits > 6) {
        return std::nullopt;
    }
    qint64 year = in.takeNumber(yearDigits);
    if (negativeYear) {
        year = -year;
    }
    qint64 month = 0;
    qint64 day = 0;
    in.accept(u'-');
    if (!in.twoDigits(month)) {
        return std::nullopt;
    }
    in.accept(u'-');
    if (!in.twoDigits(day)) {
        return std::nullopt;
    }

    qint64 hour = 0;
    qint64 minute = 0;
    qint64 second = 0;
    qint64 fraction = 0; // microseconds
    bool hasZone = false;
    qint64 offsetMicros = 0;
    if (!in.atEnd()) {
        if (!in.accept(u'T') && !in.accept(u' ')) {
            return std::nullopt;
        }
        if (!in.twoDigits(hour)) {
            return std::nullopt;
        }
        // Gives 1 when two digits were read, 0 when the part is absent and -1 when a colon stands
        // without two digits after it. Absent is fine, so T10Z is read as ten o'clock.
        const auto optionalPart = [&in](qint64 &out) {
            if (in.peek() == u':') {
                in.accept(u':');
                return in.twoDigits(out) ? 1 : -1;
            }
            return in.twoDigits(out) ? 1 : 0;
        };
        int got = optionalPart(minute);
        if (got < 0) {
            return std::nullopt;
        }
        if (got > 0) {
            got = optionalPart(second);
            if (got < 0) {
                return std::nullopt;
            }
            if (got > 0 && (in.peek() == u'.' || in.peek() == u',') && in.isDigitAt(1)) {
                in.accept(in.peek());
                const qsizetype digits = in.digitRun();
                const qsizetype kept = digits < 6 ? digits : 6;
                fraction = in.takeNumber(kept);
                // Scales a short fraction to microseconds: .5 is read as 5 and becomes 500000.
                for (qsizetype i = kept; i < 6; ++i) {
                    fraction *= 10;
                }
                if (digits > 6) {
                    // Round to the nearest microsecond by the first dropped digit.
                    const bool up = in.peek() >= u'5';
                    in.takeNumber(digits - 6);
                    // The sum may reach a full second: .9999996 gives 999999 + 1 = 1000000, which
                    // carries into the seconds when the wall time is added up.
                    fraction += up ? 1 : 0;
                }
            }
        }
        in.accept(u' ');
        if (in.accept(u'Z') || in.accept(u'z')) {
            hasZone = true;
        } else if (in.peek() == u'+' || in.peek() == u'-') {
            const bool negative = in.peek() == u'-';
            in.accept(in.peek());
            qint64 offsetHours = 0;
            qint64 offsetMinutes = 0;
            if (!in.twoDigits(offsetHours)) {
                return std::nullopt;
            }
            if (in.accept(u':')) {
                if (!in.twoDigits(offsetMinutes)) {
                    return std::nullopt;
                }
            } else if (in.isDigitAt(0)) {
                if (!in.twoDigits(offsetMinutes)) {
                    return std::nullopt;
                }
            }
            if (offsetHours > 23 || offsetMinutes > 59) {
                return std::nullopt;
            }
            hasZone = true;
            offsetMicros = (offsetHours * microsPerHour + offsetMinutes * microsPerMinute) *
                           (negative ? -1 : 1);
        }
        // Whatever is left over, such as a point without digits, makes the whole text invalid.
        if (!in.atEnd()) {
            return std::nullopt;
        }
    }

    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, int(month))) {
        return std::nullopt;
    }
    // 24:00:00 is allowed as the end of the day and comes out as 00:00 of the next one, since the
    // hours are simply added. A leap second, 60, is refused.
    if (minute > 59 || second > 59 || hour > 24 ||
        (hour == 24 && (minute != 0 || second != 0 || fraction != 0))) {
        return std::nullopt;
    }
    const qint64 days = daysFromCivil(year, int(month), int(day));
    // Within this bound the product below is at most about 8.64e18, under the qint64 limit of
    // about 9.22e18.
    if (days > maxDays || days < -maxDays) {
        return std::nullopt;
    }
    const qint64 wall = days * microsecondsPerDay + hour * microsPerHour +
                        minute * microsPerMinute + second * microsPerSecond + fraction;
    if (hasZone) {
        // The offset is taken off to reach UTC: 12:00+02:00 is stored as 10:00.
        return fromMicroseconds(wall - offsetMicros, true);
    }
    // A wall time may lie up to a day past the limit, because the zone offset can still bring the
    // instant back into range; fromMicroseconds makes the exact check at the end.
    if (wall > maxMicroseconds + microsecondsPerDay ||
        wall < -maxMicroseconds - microsecondsPerDay) {
        return std::nullopt;
    }
    const auto instant = instantOfLocalWall(wall);
    if (!instant) {
        return std::nullopt;
    }
    return fromMicroseconds(*instant, false);
}

DateTime DateTime::parseOrEpoch(QStringView text)
{
    return parse(text).value_or(DateTime());
}

} // namespace ledger
