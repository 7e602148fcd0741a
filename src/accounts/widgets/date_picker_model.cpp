/*
 * Keeps three dates that drive a month grid: the chosen day, the day the keyboard is on and the
 * first of the shown month. A new range or initial date clamps the choice and brings the other two
 * back to it. After that, paging pulls the focused day along and moving the focus pulls the shown
 * month along, while the choice waits for select().
 */
#include "date_picker_model.h"

#include "accounts/util/month_names.h"

#include <algorithm>

namespace app {

DatePickerModel::DatePickerModel(QObject *parent)
    : QObject(parent)
{
    // The range already has its defaults from the member initialisers, so today can be clamped
    // into it.
    setInitialDate(QDate::currentDate());
}

QDate DatePickerModel::clamp(QDate date) const
{
    if (!date.isValid()) {
        return m_first;
    }
    // std::clamp is undefined when the low end exceeds the high one, which can happen while the
    // two ends are set one by one. With first in 2150 and last still in 2100, the result is the
    // first date.
    return std::clamp(date, m_first, std::max(m_first, m_last));
}

void DatePickerModel::setFirstDate(QDate date)
{
    if (date.isValid() && date != m_first) {
        m_first = date;
        emit rangeChanged();
        // Moves the choice into the new range: 5 January becomes 10 January if the range now
        // starts there. The focus and the shown month return to the choice as well, even if the
        // user had paged away.
        setInitialDate(m_selected);
    }
}

void DatePickerModel::setLastDate(QDate date)
{
    if (date.isValid() && date != m_last) {
        m_last = date;
        emit rangeChanged();
        setInitialDate(m_selected);
    }
}

void DatePickerModel::setup(const QString &firstDate, const QString &lastDate,
                            const QString &initialDate)
{
    const QDate first = QDate::fromString(firstDate, Qt::ISODate);
    const QDate last = QDate::fromString(lastDate, Qt::ISODate);
    // Both ends are stored before anything is clamped, so the choice is not moved by a range that
    // is only half updated.
    if (first.isValid()) {
        m_first = first;
    }
    if (last.isValid()) {
        m_last = last;
    }
    emit rangeChanged();
    const QDate initial = QDate::fromString(initialDate, Qt::ISODate);
    setInitialDate(initial.isValid() ? initial : m_selected);
}

void DatePickerModel::setInitialDate(QDate date)
{
    const QDate day = clamp(date);
    if (day != m_selected) {
        m_selected = day;
        emit selectedDateChanged();
    }
    setFocused(day);
    showMonthOf(day);
}

void DatePickerModel::setFocused(QDate date)
{
    if (date != m_focused) {
        m_focused = date;
        emit focusedDateChanged();
    }
}

void DatePickerModel::focusInShownMonth()
{
    // The day is cut to the month's length: from 31 January, paging to February 2023 gives the
    // 28th, and paging on to March keeps the 28th. The clamp then handles months the range covers
    // in part: with 10 March as the last day, the 20th becomes the 10th.
    const int day = std::min(m_focused.isValid() ? m_focused.day() : 1, m_shown.daysInMonth());
    setFocused(clamp(QDate(m_shown.year(), m_shown.month(), day)));
}

void DatePickerModel::showMonthOf(QDate date)
{
    const QDate first(date.year(), date.month(), 1);
    if (first != m_shown) {
        m_shown = first;
        emit monthChanged();
    }
}

QString DatePickerModel::monthTitle() const
{
    return fullMonthName(m_shown.month()) + QLatin1Char(' ') + QString::number(m_shown.year());
}

QString DatePickerModel::selectedText() const
{
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one below. An invalid
    // date gives 0, so it must be turned away before the lookup.
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    if (!m_selected.isValid()) {
        return {};
    }
    return QStringLiteral("%1, %2 %3, %4")
        .arg(QString::fromLatin1(days[m_selected.dayOfWeek() - 1]),
             shortMonthName(m_selected.month()))
        .arg(m_selected.day())
        .arg(m_selected.year());
}

bool DatePickerModel::canGoBack() const
{
    // Both sides are the first of a month, so a range starting on 15 January still lets January be
    // shown and stops there.
    return m_shown > QDate(m_first.year(), m_first.month(), 1);
}

bool DatePickerModel::canGoForward() const
{
    return m_shown < QDate(m_last.year(), m_last.month(), 1);
}

void DatePickerModel::previousMonth()
{
    if (canGoBack()) {
        // The month moves first because focusInShownMonth() reads it.
        m_shown = m_shown.addMonths(-1);
        emit monthChanged();
        focusInShownMonth();
    }
}

void DatePickerModel::nextMonth()
{
    if (canGoForward()) {
        m_shown = m_shown.addMonths(1);
        emit monthChanged();
        focusInShownMonth();
    }
}

bool DatePickerModel::isSelectable(QDate date) const
{
    return date.isValid() && date >= m_first && date <= m_last;
}

bool DatePickerModel::select(QDate date)
{
    if (!isSelectable(date)) {
        return false;
    }
    if (date != m_selected) {
        m_selected = date;
        emit selectedDateChanged();
    }
    setFocused(date);
    return true;
}

bool DatePickerModel::isSelectableDay(int year, int month, int day) const
{
    // Fields that make no date, such as 30 February, give an invalid QDate, which isSelectable()
    // refuses.
    return isSelectable(QDate(year, month, day));
}

bool DatePickerModel::selectDay(int year, int month, int day)
{
    return select(QDate(year, month, day));
}

bool DatePickerModel::isSelectedDay(int year, int month, int day) const
{
    return m_selected == QDate(year, month, day);
}

bool DatePickerModel::moveFocus(int days)
{
    // The target is checked before anything changes, so a refused move leaves focus and month
    // alone. From 28 February 2024, seven days lead to 6 March and the grid turns to March.
    const QDate target = m_focused.addDays(days);
    if (!isSelectable(target)) {
        return false;
    }
    setFocused(target);
    showMonthOf(target);
    return true;
}

bool DatePickerModel::selectFocused()
{
    return select(m_focused);
}

bool DatePickerModel::isFocusedDay(int year, int month, int day) const
{
    return m_focused == QDate(year, month, day);
}

QString DatePickerModel::dayNameOf(int year, int month, int day) const
{
    return dayName(QDate(year, month, day));
}

QString DatePickerModel::dayName(QDate date)
{
    static const char *const days[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                       "Friday", "Saturday", "Sunday"};
    if (!date.isValid()) {
        return {};
    }
    return QStringLiteral("%1, %2 %3, %4")
        .arg(QString::fromLatin1(days[date.dayOfWeek() - 1]), fullMonthName(date.month()))
        .arg(date.day())
        .arg(date.year());
}

} // namespace app
