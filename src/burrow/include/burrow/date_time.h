#pragma once

#include <cstdint>

namespace burrow {

// The farthest a date-time may lie from the epoch, in milliseconds (100
// million days either way); values beyond it are refused when written and
// when read.
inline constexpr std::int64_t kMaxDateTimeMilliseconds = 8'640'000'000'000'000;

// A date-time with a flag telling whether it is UTC. Stored to whole
// milliseconds since the epoch (type byte 18).
struct DateTime
{
    std::int64_t millisecondsSinceEpoch = 0;
    bool isUtc = false;

    friend bool operator==(const DateTime &, const DateTime &) = default;
};

// A date-time that is always local time (type byte 16).
struct DateTimeWithoutTZ
{
    std::int64_t millisecondsSinceEpoch = 0;

    DateTime toDateTime() const { return DateTime{millisecondsSinceEpoch, false}; }
    friend bool operator==(const DateTimeWithoutTZ &, const DateTimeWithoutTZ &) = default;
};

} // namespace burrow
