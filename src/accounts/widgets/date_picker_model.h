// The date picker's month paging and choice, limited to a range of days
// (the entry editor: 1 January 2000 to 1 January 2100). DatePickerDialog
// draws it on MonthGrid and DayOfWeekRow. The keyboard moves a focused day
// over the grid; the shown month follows it.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

class DatePickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDate firstDate READ firstDate WRITE setFirstDate NOTIFY rangeChanged)
    Q_PROPERTY(QDate lastDate READ lastDate WRITE setLastDate NOTIFY rangeChanged)
    // The day chosen so far; starts as the initial date moved into the range.
    Q_PROPERTY(QDate selectedDate READ selectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(int year READ year NOTIFY monthChanged)
    Q_PROPERTY(int month READ month NOTIFY monthChanged) // 1 to 12
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedDateChanged)
    // The chosen day as "yyyy-MM-dd", which the dialog closes with.
    Q_PROPERTY(QString selectedIso READ selectedIso NOTIFY selectedDateChanged)
    // The day the keyboard is on: the chosen day at first, then moved by
    // the arrows and kept inside the shown month when it is paged.
    Q_PROPERTY(QDate focusedDate READ focusedDate NOTIFY focusedDateChanged)
    // The focused day as a screen reader says it: "Tuesday, February 20, 2024".
    Q_PROPERTY(QString focusedName READ focusedName NOTIFY focusedDateChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY monthChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY monthChanged)
public:
    explicit DatePickerModel(QObject *parent = nullptr);

    [[nodiscard]] QDate firstDate() const { return m_first; }
    void setFirstDate(QDate date);
    [[nodiscard]] QDate lastDate() const { return m_last; }
    void setLastDate(QDate date);
    // The range and the initial date as "yyyy-MM-dd" texts (a dialog's
    // properties); texts that do not read leave the value as it was.
    Q_INVOKABLE void setup(const QString &firstDate, const QString &lastDate,
                           const QString &initialDate);
    // Shows the month of the date, clamped into the range, and selects it.
    Q_INVOKABLE void setInitialDate(QDate date);

    [[nodiscard]] QDate selectedDate() const { return m_selected; }
    [[nodiscard]] int year() const { return m_shown.year(); }
    [[nodiscard]] int month() const { return m_shown.month(); }
    [[nodiscard]] QString monthTitle() const;
    // "Tue, Feb 20, 2024".
    [[nodiscard]] QString selectedText() const;
    [[nodiscard]] QString selectedIso() const { return m_selected.toString(Qt::ISODate); }
    [[nodiscard]] QDate focusedDate() const { return m_focused; }
    [[nodiscard]] QString focusedName() const { return dayName(m_focused); }
    [[nodiscard]] bool canGoBack() const;
    [[nodiscard]] bool canGoForward() const;

    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    [[nodiscard]] Q_INVOKABLE bool isSelectable(QDate date) const;
    // Chooses a day of the range; false for a day outside it.
    Q_INVOKABLE bool select(QDate date);
    // The same by calendar fields (month 1 to 12), as grid delegates have them.
    [[nodiscard]] Q_INVOKABLE bool isSelectableDay(int year, int month, int day) const;
    Q_INVOKABLE bool selectDay(int year, int month, int day);
    [[nodiscard]] Q_INVOKABLE bool isSelectedDay(int year, int month, int day) const;

    // Moves the focused day by that many days (a week is 7), showing its
    // month; false, and no move, when the day would leave the range.
    Q_INVOKABLE bool moveFocus(int days);
    // Chooses the focused day.
    Q_INVOKABLE bool selectFocused();
    [[nodiscard]] Q_INVOKABLE bool isFocusedDay(int year, int month, int day) const;
    // A grid day's spoken name, as focusedName.
    [[nodiscard]] Q_INVOKABLE QString dayNameOf(int year, int month, int day) const;
    [[nodiscard]] static QString dayName(QDate date);

signals:
    void rangeChanged();
    void selectedDateChanged();
    void monthChanged();
    void focusedDateChanged();

private:
    [[nodiscard]] QDate clamp(QDate date) const;
    void showMonthOf(QDate date);
    void setFocused(QDate date);
    // After paging: the focused day moves to the same day of the shown month.
    void focusInShownMonth();

    QDate m_first{2000, 1, 1};
    QDate m_last{2100, 1, 1};
    QDate m_selected;
    QDate m_focused;
    QDate m_shown; // the first of the shown month
};

} // namespace app
