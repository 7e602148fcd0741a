/*
 * Writes a calendar day as text with a fixed locale, so the user's language settings do not change
 * it.
 */
#include "ledger/util/format_log_date.h"

#include <QLocale>

namespace ledger {

QString formatLogDate(QDate date)
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(date, QStringLiteral("MMM. d, yyyy"));
}

QString formatLogDate(const DateTime &dateTime)
{
    return formatLogDate(dateTime.date());
}

} // namespace ledger
