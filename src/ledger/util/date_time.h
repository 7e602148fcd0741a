#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <compare>
#include <functional>
#include <optional>
#include <string>

namespace ledger {

// An instant with microsecond precision (QDateTime keeps only milliseconds)
// and a flag saying whether it is a UTC value or a local one. The flag only
// changes how the value is written and which calendar fields it shows;
// comparisons look at the instant alone.
class DateTime
{
public:
    // About 273,790 years either side of 1970; values beyond read as unreadable.
    static constexpr qint64 maxMicroseconds = 8'640'000'000'000'000'000LL;
    static constexpr qint64 microsecondsPerDay = 86'400'000'000LL;

    // The local value of instant 0 (the epoch).
    constexpr DateTime() = default;

    // Nothing when the instant lies outside +/- maxMicroseconds.
    [[nodiscard]] static std::optional<DateTime> fromMicroseconds(qint64 microseconds,
                                                                  bool utc = false);
    [[nodiscard]] static std::optional<DateTime> fromMilliseconds(qint64 milliseconds,
                                                                  bool utc = false);
    [[nodiscard]] static DateTime epoch() { return {}; }

    // The current time as a local value, from the process clock.
    [[nodiscard]] static DateTime now();
    [[nodiscard]] static qint64 currentMicroseconds();

    // Local midnight of a calendar day (the first valid local time of the day
    // when midnight falls into a daylight-saving gap).
    [[nodiscard]] static DateTime startOfLocalDay(QDate date);
    [[nodiscard]] static DateTime fromQDateTime(const QDateTime &dateTime);

    [[nodiscard]] qint64 microsecondsSinceEpoch() const { return m_micros; }
    // Rounded toward negative infinity, so that -1 us is -1 ms.
    [[nodiscard]] qint64 millisecondsSinceEpoch() const;
    [[nodiscard]] bool isUtc() const { return m_utc; }
    [[nodiscard]] DateTime toUtc() const { return DateTime(m_micros, true); }
    [[nodiscard]] DateTime toLocal() const { return DateTime(m_micros, false); }
    [[nodiscard]] DateTime addMicroseconds(qint64 microseconds) const;

    // The calendar day of the value's own fields (local or UTC).
    [[nodiscard]] QDate date() const;
    // Millisecond precision, in the value's own zone.
    [[nodiscard]] QDateTime toQDateTime() const;

    // ISO 8601: 2024-03-05T07:08:09.010, microsecond digits only when they are
    // not zero, "Z" for UTC values, a sign and six year digits outside 0..9999.
    [[nodiscard]] QString toIsoString() const;
    // The same text as UTF-8 (it is plain ASCII).
    [[nodiscard]] std::string toIsoUtf8() const;

    // Reads an ISO 8601 date or date-time: "T" or a space between date and time,
    // optional seconds and fraction (rounded to microseconds), optional zone
    // ("Z" or +hh, +hhmm, +hh:mm). Without zone the value is local; with a zone
    // it is that instant as a UTC value. Nothing when the text does not read or
    // lies out of range.
    [[nodiscard]] static std::optional<DateTime> parse(QStringView text);
    // parse(), or the epoch when the text does not read.
    [[nodiscard]] static DateTime parseOrEpoch(QStringView text);

    friend bool operator==(const DateTime &a, const DateTime &b)
    {
        return a.m_micros == b.m_micros;
    }
    friend std::strong_ordering operator<=>(const DateTime &a, const DateTime &b)
    {
        return a.m_micros <=> b.m_micros;
    }
    [[nodiscard]] bool isBefore(const DateTime &other) const { return m_micros < other.m_micros; }
    [[nodiscard]] bool isAfter(const DateTime &other) const { return m_micros > other.m_micros; }

private:
    constexpr DateTime(qint64 micros, bool utc)
        : m_micros(micros)
        , m_utc(utc)
    {
    }
    // Microseconds since the epoch of the wall-clock fields in the value's zone.
    [[nodiscard]] qint64 wallMicroseconds() const;

    qint64 m_micros = 0;
    bool m_utc = false;
};

} // namespace ledger
