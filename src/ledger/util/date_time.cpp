#include "ledger/util/date_time.h"

#include "ledger/util/date_time_testing.h"

#include <QTime>
#include <array>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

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
    y -= m <= 2 ? 1 : 0;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil
{
    qint64 year;
    int month;
    int day;
};

Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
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
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

std::mutex clockMutex;
std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

// Offset of local time from UTC at an instant, in microseconds, as the C
// library gives it.
qint64 uncachedLocalOffsetMicros(qint64 micros)
{
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(floorDiv(micros, microsPerMilli), Qt::LocalTime);
    return local.isValid() ? qint64(local.offsetFromUtc()) * microsPerSecond : 0;
}

// Instant of local wall-clock fields, as the C library reads them.
std::optional<qint64> uncachedInstantOfLocalWall(qint64 wall)
{
    const qint64 days = floorDiv(wall, DateTime::microsecondsPerDay);
    const qint64 inDay = wall - days * DateTime::microsecondsPerDay;
    const QDate date = QDate::fromJulianDay(days + julianDayOfEpoch);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(inDay / microsPerMilli));
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid()) {
        return local.toMSecsSinceEpoch() * microsPerMilli + inDay % microsPerMilli;
    }
    if (!date.isValid()) {
        return std::nullopt;
    }
    // A wall time skipped by a daylight-saving change: read it with the offset
    // in force before the change, which lands the same distance after it
    // (02:30 on a spring-forward night becomes 03:30).
    return wall - uncachedLocalOffsetMicros(wall - DateTime::microsecondsPerDay);
}

// Each local-time question to the C library checks the zone file again, which
// dominates writing and reading thousands of times. This cache remembers, per
// UTC day, the offset of days on which it does not change; days with a change
// and days far from the present are always asked afresh. It is per thread, is
// emptied when the TZ variable changes, and at least once a second so that a
// change of the system zone is still seen.
class LocalOffsetCache
{
public:
    static LocalOffsetCache &instance()
    {
        thread_local LocalOffsetCache cache;
        cache.checkZone();
        return cache;
    }

    qint64 offsetAt(qint64 micros)
    {
        const qint64 day = floorDiv(micros, DateTime::microsecondsPerDay);
        const Slot *slot = steadyDay(day);
        return slot != nullptr ? slot->offset : uncachedLocalOffsetMicros(micros);
    }

    std::optional<qint64> instantOfWall(qint64 wall)
    {
        const qint64 wallDay = floorDiv(wall, DateTime::microsecondsPerDay);
        if (const Slot *guess = steadyDay(wallDay)) {
            // The instant is unique when the offset holds for a whole day
            // either side of it: no other offset lies within reach.
            const qint64 instant = wall - guess->offset;
            const qint64 day = floorDiv(instant, DateTime::microsecondsPerDay);
            bool steady = true;
            for (qint64 d = day - 1; d <= day + 1 && steady; ++d) {
                const Slot *slot = steadyDay(d);
                steady = slot != nullptr && slot->offset == guess->offset;
            }
            if (steady) {
                return instant;
            }
        }
        return uncachedInstantOfLocalWall(wall);
    }

private:
    // Years 1900 to 2200, about.
    static constexpr qint64 firstCachedDay = -25'567;
    static constexpr qint64 lastCachedDay = 84'000;
    static constexpr std::size_t slotCount = 4096;

    struct Slot
    {
        qint64 day = std::numeric_limits<qint64>::min();
        qint64 offset = 0;
        bool steady = false;
    };

    // The slot of a day whose offset holds from its first to its last
    // millisecond; nothing for other days.
    const Slot *steadyDay(qint64 day)
    {
        if (day < firstCachedDay || day > lastCachedDay) {
            return nullptr;
        }
        Slot &slot = m_slots[std::size_t(day - firstCachedDay) % slotCount];
        if (slot.day != day) {
            const qint64 start = day * DateTime::microsecondsPerDay;
            slot.offset = uncachedLocalOffsetMicros(start);
            slot.steady = slot.offset == uncachedLocalOffsetMicros(
                                             start + DateTime::microsecondsPerDay - microsPerMilli);
            slot.day = day;
        }
        return slot.steady ? &slot : nullptr;
    }

    void checkZone()
    {
        const char *zone = std::getenv("TZ");
        const bool hasZone = zone != nullptr;
        const auto now = std::chrono::steady_clock::now();
        if (hasZone != m_hasZone || (hasZone && m_zone != zone) ||
            now - m_filledSince > std::chrono::seconds(1)) {
            m_hasZone = hasZone;
            m_zone = hasZone ? zone : "";
            m_filledSince = now;
            m_slots.fill(Slot{});
        }
    }

    std::array<Slot, slotCount> m_slots{};
    bool m_hasZone = false;
    std::string m_zone;
    std::chrono::steady_clock::time_point m_filledSince{};
};

qint64 localOffsetMicros(qint64 micros)
{
    return LocalOffsetCache::instance().offsetAt(micros);
}

// Instant of local wall-clock fields given as microseconds since the epoch.
std::optional<qint64> instantOfLocalWall(qint64 wall)
{
    return LocalOffsetCache::instance().instantOfWall(wall);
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
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar();
    }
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
    qint64 takeNumber(qsizetype digits)
    {
        qint64 value = 0;
        for (qsizetype i = 0; i < digits; ++i) {
            value = value * 10 + (m_text[m_pos++].unicode() - u'0');
        }
        return value;
    }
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
    constexpr qint64 limit = maxMicroseconds / microsPerMilli;
    if (milliseconds > limit || milliseconds < -limit) {
        return std::nullopt;
    }
    return DateTime(milliseconds * microsPerMilli, utc);
}

qint64 DateTime::currentMicroseconds()
{
    {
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

void setClockForTesting(std::function<qint64()> clock)
{
    std::lock_guard lock(clockMutex);
    testClock() = std::move(clock);
}

DateTime DateTime::startOfLocalDay(QDate date)
{
    return DateTime(date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch() * microsPerMilli, false);
}

DateTime DateTime::fromQDateTime(const QDateTime &dateTime)
{
    return DateTime(dateTime.toMSecsSinceEpoch() * microsPerMilli,
                    dateTime.timeSpec() != Qt::LocalTime);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    return floorDiv(m_micros, microsPerMilli);
}

DateTime DateTime::addMicroseconds(qint64 microseconds) const
{
    return DateTime(m_micros + microseconds, m_utc);
}

qint64 DateTime::wallMicroseconds() const
{
    return m_utc ? m_micros : m_micros + localOffsetMicros(m_micros);
}

QDate DateTime::date() const
{
    return QDate::fromJulianDay(floorDiv(wallMicroseconds(), microsecondsPerDay) +
                                julianDayOfEpoch);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(),
                                          m_utc ? Qt::UTC : Qt::LocalTime);
}

namespace {

char *putDigits(char *out, qint64 value, int width)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) {
        *out++ = '0';
    }
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

} // namespace

std::string DateTime::toIsoUtf8() const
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

    char buffer[48];
    char *out = buffer;
    if (civil.year >= 0 && civil.year <= 9999) {
        out = putDigits(out, civil.year, 4);
    } else {
        *out++ = civil.year < 0 ? '-' : '+';
        out = putDigits(out, civil.year < 0 ? -civil.year : civil.year, 6);
    }
    *out++ = '-';
    out = putDigits(out, civil.month, 2);
    *out++ = '-';
    out = putDigits(out, civil.day, 2);
    *out++ = 'T';
    out = putDigits(out, hour, 2);
    *out++ = ':';
    out = putDigits(out, minute, 2);
    *out++ = ':';
    out = putDigits(out, second, 2);
    *out++ = '.';
    out = putDigits(out, milli, 3);
    if (micro != 0) {
        out = putDigits(out, micro, 3);
    }
    if (m_utc) {
        *out++ = 'Z';
    }
    return std::string(buffer, out);
}

QString DateTime::toIsoString() const
{
    const std::string text = toIsoUtf8();
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

namespace {

// The date and time fields of a text, as read (not yet checked for range).
struct ParsedDate
{
    qint64 year = 0;
    qint64 month = 0;
    qint64 day = 0;
};

struct ParsedTime
{
    qint64 hour = 0;
    qint64 minute = 0;
    qint64 second = 0;
    qint64 fraction = 0; // microseconds
    bool hasZone = false;
    qint64 offsetMicros = 0;
};

// Date: [+-]?yyyy[yy] then -?MM-?dd (extended or basic form).
std::optional<ParsedDate> parseDate(Cursor &in)
{
    bool negativeYear = false;
    if (in.peek() == u'+' || in.peek() == u'-') {
        negativeYear = in.peek() == u'-';
        in.accept(in.peek());
    }
    const qsizetype run = in.digitRun();
    qsizetype yearDigits = 0;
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
    return ParsedDate{year, month, day};
}

// The fraction of a second after its separator: microseconds, rounded to the
// nearest by the first dropped digit.
qint64 parseFraction(Cursor &in)
{
    in.accept(in.peek());
    const qsizetype digits = in.digitRun();
    const qsizetype kept = digits < 6 ? digits : 6;
    qint64 fraction = in.takeNumber(kept);
    for (qsizetype i = kept; i < 6; ++i) {
        fraction *= 10;
    }
    if (digits > 6) {
        // Round to the nearest microsecond by the first dropped digit.
        const bool up = in.peek() >= u'5';
        in.takeNumber(digits - 6);
        fraction += up ? 1 : 0;
    }
    return fraction;
}

// The zone after the time: Z, or an offset +-hh[[:]mm]. False when it does
// not read.
bool parseZone(Cursor &in, ParsedTime &t)
{
    if (in.accept(u'Z') || in.accept(u'z')) {
        t.hasZone = true;
    } else if (in.peek() == u'+' || in.peek() == u'-') {
        const bool negative = in.peek() == u'-';
        in.accept(in.peek());
        qint64 offsetHours = 0;
        qint64 offsetMinutes = 0;
        if (!in.twoDigits(offsetHours)) {
            return false;
        }
        if (in.accept(u':')) {
            if (!in.twoDigits(offsetMinutes)) {
                return false;
            }
        } else if (in.isDigitAt(0)) {
            if (!in.twoDigits(offsetMinutes)) {
                return false;
            }
        }
        if (offsetHours > 23 || offsetMinutes > 59) {
            return false;
        }
        t.hasZone = true;
        t.offsetMicros =
            (offsetHours * microsPerHour + offsetMinutes * microsPerMinute) * (negative ? -1 : 1);
    }
    return true;
}

// The time after the date: T or a space, hh[[:]mm[[:]ss[.f]]], then the
// zone, and nothing after. False when it does not read.
bool parseTime(Cursor &in, ParsedTime &t)
{
    if (!in.accept(u'T') && !in.accept(u' ')) {
        return false;
    }
    if (!in.twoDigits(t.hour)) {
        return false;
    }
    const auto optionalPart = [&in](qint64 &out) {
        if (in.peek() == u':') {
            in.accept(u':');
            return in.twoDigits(out) ? 1 : -1;
        }
        return in.twoDigits(out) ? 1 : 0;
    };
    int got = optionalPart(t.minute);
    if (got < 0) {
        return false;
    }
    if (got > 0) {
        got = optionalPart(t.second);
        if (got < 0) {
            return false;
        }
        if (got > 0 && (in.peek() == u'.' || in.peek() == u',') && in.isDigitAt(1)) {
            t.fraction = parseFraction(in);
        }
    }
    in.accept(u' ');
    if (!parseZone(in, t)) {
        return false;
    }
    return in.atEnd();
}

} // namespace

std::optional<DateTime> DateTime::parse(QStringView text)
{
    Cursor in(text);
    const std::optional<ParsedDate> date = parseDate(in);
    if (!date) {
        return std::nullopt;
    }
    const auto [year, month, day] = *date;
    ParsedTime time;
    if (!in.atEnd() && !parseTime(in, time)) {
        return std::nullopt;
    }
    const auto [hour, minute, second, fraction, hasZone, offsetMicros] = time;

    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, int(month))) {
        return std::nullopt;
    }
    if (minute > 59 || second > 59 || hour > 24 ||
        (hour == 24 && (minute != 0 || second != 0 || fraction != 0))) {
        return std::nullopt;
    }
    const qint64 days = daysFromCivil(year, int(month), int(day));
    if (days > maxDays || days < -maxDays) {
        return std::nullopt;
    }
    const qint64 wall = days * microsecondsPerDay + hour * microsPerHour +
                        minute * microsPerMinute + second * microsPerSecond + fraction;
    if (hasZone) {
        return fromMicroseconds(wall - offsetMicros, true);
    }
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
