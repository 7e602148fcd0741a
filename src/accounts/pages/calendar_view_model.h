// The calendar page of one account: a month of day cells, three to a row and
// not aligned to weekdays, each with the day's totals per category; entries
// titled "savings withdrawal" (in any case) are left out. Days are QDates:
// local midnight does not exist on some days.
#pragma once

#include "accounts/view_model/account_view_model.h"
#include "kit/screen/scheme_colors.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QTime>
#include <QVariantList>
#include <array>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ledger {
class TransactionEntry;
}

namespace app {

namespace calendar {

// One day's sums per category, in the order of each category's first entry
// in the list.
struct DayTotals
{
    std::array<ledger::TransactionCategory, 3> order{};
    std::array<double, 3> sums{};
    int count = 0;

    void add(ledger::TransactionCategory category, double amount);
    [[nodiscard]] std::optional<double> sum(ledger::TransactionCategory category) const;
};

// Whether the calendar leaves the entry out: its title, lower-cased, is
// exactly "savings withdrawal".
[[nodiscard]] bool leftOut(const ledger::TransactionEntry &entry);
// The month's totals by day, from one pass over the entries.
[[nodiscard]] QHash<QDate, DayTotals> dailyTotals(const QList<ledger::TransactionEntry> &entries,
                                                  QDate month);
// The entries of one day, newest first.
[[nodiscard]] QList<ledger::TransactionEntry>
entriesForDay(const QList<ledger::TransactionEntry> &entries, QDate day);

// 3 x ceil(days / 3): 30 or 33.
[[nodiscard]] int cellCount(int daysInMonth);
// The first of the month one step before (-1) or after (+1), across years.
[[nodiscard]] QDate stepMonth(QDate month, int step);
// "March 2025", "March 5, 2025", "9:07 PM".
[[nodiscard]] QString formatMonth(QDate month);
[[nodiscard]] QString formatDateLabel(QDate day);
[[nodiscard]] QString formatTimeOfDay(QTime time);

// The one scroll to today: today's row times the row height a square cell
// has on the 450 px canvas, at most the grid's maximum extent; nothing when
// today lies outside the cells.
inline constexpr double kCanvasWidth = 450;
[[nodiscard]] std::optional<double> autoScrollOffset(int dayOfMonth, int cells, double maxExtent);

} // namespace calendar

// The cells of the shown month (roles: day, today, lines).
class CalendarCellsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role
    {
        DayRole = Qt::UserRole + 1, // 1..31, 0 for an empty cell
        TodayRole,
        LinesRole, // [{text, color}] in the day's category order
    };
    struct Cell
    {
        int day = 0;
        bool today = false;
        QVariantList lines;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Same number of cells: row changes only, so the grid keeps its place.
    void setCells(QList<Cell> cells, bool newMonth);
    [[nodiscard]] const QList<Cell> &cells() const { return m_cells; }

signals:
    void countChanged();

private:
    QList<Cell> m_cells;
};

class CalendarViewModel : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(app::CalendarCellsModel *cells READ cells CONSTANT)
    Q_PROPERTY(app::SchemeColors *colors READ colors WRITE setColors NOTIFY colorsChanged)
public:
    explicit CalendarViewModel(QObject *parent = nullptr);

    [[nodiscard]] QDate visibleMonth() const { return m_month; }
    [[nodiscard]] QString monthTitle() const { return calendar::formatMonth(m_month); }
    [[nodiscard]] CalendarCellsModel *cells() const { return m_cells; }
    [[nodiscard]] const QHash<QDate, calendar::DayTotals> &totals() const { return m_totals; }
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }
    void setColors(SchemeColors *colors);

    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    // A tap on a day cell: the day's entries in a dialog.
    Q_INVOKABLE void openDay(int day);
    // The offset to scroll the grid to for today, or -1.
    Q_INVOKABLE double todayScrollOffset(double maxExtent) const;
    // Today's cell in the month shown, or -1.
    Q_INVOKABLE int todayIndex() const;

    QCoro::Task<void> showDayEntriesDialog(QDate day);

signals:
    void monthChanged();
    void colorsChanged();
    // After a frame of the current month, once per month shown: the grid
    // should scroll to todayScrollOffset().
    void autoScrollDue();

protected:
    void refresh() override;

private:
    void step(int months);
    void recompute(bool newMonth);
    void scheduleAutoScroll();

    QDate m_month;
    QHash<QDate, calendar::DayTotals> m_totals;
    CalendarCellsModel *m_cells;
    QPointer<SchemeColors> m_colors;
    QString m_symbol;
    bool m_started = false;
    bool m_didAutoScroll = false;
    bool m_autoScrollScheduled = false;
};

} // namespace app
