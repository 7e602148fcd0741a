/*
 * Looks month names up in a fixed English table, whatever the locale, and cuts the short form from
 * the full one.
 */
#include "month_names.h"

#include <array>

namespace app {

namespace {
constexpr std::array<const char *, 12> kMonths = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
} // namespace

QString fullMonthName(int month)
{
    if (month < 1 || month > 12) {
        return {};
    }
    // The check above keeps the index within 0..11: month 12 reads the last name.
    return QString::fromLatin1(kMonths[std::size_t(month - 1)]);
}

QString shortMonthName(int month)
{
    return fullMonthName(month).left(3);
}

} // namespace app
