/*
 * Builds a month grid of daily totals per category, lists a day's entries in a dialog and scrolls
 * the page to today. The calendar functions do the date and sum work without touching the model;
 * recompute combines their results into cells and hands these to CalendarCellsModel, which resets
 * or updates single rows. Both a refresh and a step to another month end in recompute, which also
 * schedules the scroll. m_month is kept as the first day of the shown month, and the day
 * arithmetic relies on that.
 */
#include "calendar_view_model.h"

#include "accounts/dialogs/dialog_kind.h"
#include "accounts/services/accounts_services.h"
#include "accounts/util/metric_colors.h"
#include "accounts/util/month_names.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "kit/screen/sponsored_content.h"
#include "ledger/records/transaction_entry.h"
#include "ledger/util/currency.h"
#include "page_support.h"

#include <algorithm>

namespace app {

namespace calendar {

// Slots fill in the order in which categories first appear: Spend 5, Income 10, Spend 2 leaves
// Spend 7 in slot 0 and Income 10 in slot 1. With three slots taken, an amount of a further
// category would be dropped.
void DayTotals::add(ledger::TransactionCategory category, double amount)
{
    for (int i = 0; i < count; ++i) {
        if (order[std::size_t(i)] == category) {
            sums[std::size_t(i)] += amount;
            return;
        }
    }
    if (count < 3) {
        order[std::size_t(count)] = category;
        sums[std::size_t(count)] = amount;
        ++count;
    }
}

// No value means the day has no entry of the category, which differs from entries that add up to
// 0.
std::optional<double> DayTotals::sum(ledger::TransactionCategory category) const
{
    for (int i = 0; i < count; ++i) {
        if (order[std::size_t(i)] == category) {
            return sums[std::size_t(i)];
        }
    }
    return std::nullopt;
}

bool leftOut(const ledger::TransactionEntry &entry)
{
    static const QString withdrawal = QStringLiteral("savings withdrawal");
    const QString &title = entry.title();
    // The size test cheaply turns away most titles. The lower-case comparison is stricter than the
    // case-insensitive one: a long s folds to s but is its own lower case, so a title spelt with
    // it is not left out.
    return title.size() == withdrawal.size() &&
           title.compare(withdrawal, Qt::CaseInsensitive) == 0 && title.toLower() == withdrawal;
}

QHash<QDate, DayTotals> dailyTotals(const QList<ledger::TransactionEntry> &entries, QDate month)
{
    QHash<QDate, DayTotals> totals;
    for (const ledger::TransactionEntry &entry : entries) {
        const QDate date = entry.createdAt().date();
        // Skipped before the lookup below, because operator[] would insert an empty record for the
        // date. A date is therefore a key only if at least one entry counts for it.
        if (date.year() != month.year() || date.month() != month.month() || leftOut(entry)) {
            continue;
        }
        totals[date].add(entry.category(), entry.amount());
    }
    return totals;
}

QList<ledger::TransactionEntry> entriesForDay(const QList<ledger::TransactionEntry> &entries,
                                              QDate day)
{
    QList<ledger::TransactionEntry> found;
    for (const ledger::TransactionEntry &entry : entries) {
        if (entry.createdAt().date() == day && !leftOut(entry)) {
            found.append(entry);
        }
    }
    // Newest first; the stable sort keeps entries with equal times in their list order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return b.createdAt() < a.createdAt(); });
    return found;
}

int cellCount(int daysInMonth)
{
    // Rounds up to full rows of three: 31 days give 3 * (33 / 3) = 33 cells, while 28, 29 and 30
    // days all give 30.
    return 3 * ((daysInMonth + 2) / 3);
}

QDate stepMonth(QDate month, int step)
{
    int m = month.month() - 1 + step;
    // Integer division truncates towards zero, so negative months are shifted by 11 to round down.
    // From January, a step of -1 gives m = -1, the year changes by -12 / 12 = -1, and the next
    // line wraps the month to 11, December.
    int y = month.year() + (m < 0 ? (m - 11) / 12 : m / 12);
    m = ((m % 12) + 12) % 12;
    return QDate(y, m + 1, 1);
}

QString formatMonth(QDate month)
{
    return fullMonthName(month.month()) + QLatin1Char(' ') + QString::number(month.year());
}

QString formatDateLabel(QDate day)
{
    return QStringLiteral("%1 %2, %3")
        .arg(fullMonthName(day.month()))
        .arg(day.day())
        .arg(day.year());
}

QString formatTimeOfDay(QTime time)
{
    // Hours 0 and 12 both read as 12: 00:05 is "12:05 AM", 12:05 is "12:05 PM" and 13:07 is "1:07
    // PM".
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

std::optional<double> autoScrollOffset(int dayOfMonth, int cells, double maxExtent)
{
    const int d = dayOfMonth - 1;
    if (d < 0 || d >= cells) {
        return std::nullopt;
    }
    const double rowHeight = (kCanvasWidth - 32 - 12) / 3 + 6;
    // d / 3 is an integer division that gives the row: day 10 has d = 9 and lies three rows down.
    // The offset is capped at the scrollable extent, and a negative extent counts as 0.
    return std::min((d / 3) * rowHeight, std::max(0.0, maxExtent));
}

} // namespace calendar

int CalendarCellsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant CalendarCellsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_cells.size()) {
        return {};
    }
    const Cell &cell = m_cells.at(index.row());
    switch (role) {
    case DayRole:
        return cell.day;
    case TodayRole:
        return cell.today;
    case LinesRole:
        return cell.lines;
    default:
        return {};
    }
}

QHash<int, QByteArray> CalendarCellsModel::roleNames() const
{
    return {{DayRole, "day"}, {TodayRole, "today"}, {LinesRole, "lines"}};
}

void CalendarCellsModel::setCells(QList<Cell> cells, bool newMonth)
{
    // The size alone cannot tell months apart, since 28 and 30 days both give 30 cells; newMonth
    // forces the reset there.
    if (newMonth || cells.size() != m_cells.size()) {
        // Compared before the move below, after which the sizes of both lists no longer tell the
        // difference.
        const bool countChanges = cells.size() != m_cells.size();
        beginResetModel();
        m_cells = std::move(cells);
        endResetModel();
        if (countChanges) {
            emit countChanged();
        }
        return;
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const Cell &now = cells.at(i);
        const Cell &was = m_cells.at(i);
        // Only cells that differ are announced, so a new entry on one day leaves the other cells'
        // delegates alone.
        if (now.day != was.day || now.today != was.today || now.lines != was.lines) {
            m_cells[i] = now;
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
}

CalendarViewModel::CalendarViewModel(QObject *parent)
    : AccountViewModel(parent)
    , m_month(QDate::currentDate().year(), QDate::currentDate().month(), 1)
    , m_cells(new CalendarCellsModel(this))
{
}

void CalendarViewModel::setColors(SchemeColors *colors)
{
    if (m_colors != colors) {
        m_colors = colors;
        emit colorsChanged();
    }
}

void CalendarViewModel::refresh()
{
    bool newMonth = false;
    // The first refresh with services moves to the clock's month; later ones keep the month the
    // user has stepped to.
    if (!m_started && services()) {
        m_started = true;
        const QDate today = services()->clock().today();
        m_month = QDate(today.year(), today.month(), 1);
        newMonth = true;
        emit monthChanged();
    }
    recompute(newMonth);
}

void CalendarViewModel::recompute(bool newMonth)
{
    ledger::AccountState *st = state();
    if (st) {
        m_totals = calendar::dailyTotals(st->transactions(), m_month);
        m_symbol = ledger::currencySymbolFor(accountCurrency(*this));
    } else {
        m_totals.clear();
    }
    const QDate today = services() ? services()->clock().today() : QDate::currentDate();
    const int days = m_month.daysInMonth();
    // Starts with default cells for whole rows. The loop fills one per day, and those past the
    // last day stay as they are.
    QList<CalendarCellsModel::Cell> cells(calendar::cellCount(days));
    for (int i = 0; i < days; ++i) {
        auto &cell = cells[i];
        const QDate date = m_month.addDays(i);
        cell.day = i + 1;
        cell.today = date == today;
        const auto found = m_totals.constFind(date);
        if (found == m_totals.constEnd()) {
            continue;
        }
        // Lines follow the order in which the categories first appeared that day, with amounts
        // formatted to no decimals.
        for (int c = 0; c < found->count; ++c) {
            const auto category = found->order[std::size_t(c)];
            cell.lines.append(QVariantMap{
                {QStringLiteral("text"), m_symbol + ledger::formatAmountWithThousandsSeparator(
                                                        found->sums[std::size_t(c)], 0)},
                {QStringLiteral("color"), MetricColors::colorForCategory(category)}});
        }
    }
    m_cells->setCells(std::move(cells), newMonth);
    scheduleAutoScroll();
}

void CalendarViewModel::scheduleAutoScroll()
{
    // One scroll per visit to a month, and one pending callback at a time.
    if (m_didAutoScroll || m_autoScrollScheduled || !services()) {
        return;
    }
    m_autoScrollScheduled = true;
    services()->clock().afterNextFrame(this, [this] {
        m_autoScrollScheduled = false;
        if (m_didAutoScroll || !services()) {
            return;
        }
        const QDate today = services()->clock().today();
        // Checked only now, because the month may have changed while the frame was pending.
        // Returning without setting m_didAutoScroll lets a later recompute try again.
        if (today.year() != m_month.year() || today.month() != m_month.month()) {
            return;
        }
        m_didAutoScroll = true;
        emit autoScrollDue();
    });
}

// Returns -1 when there is nothing to scroll to, which cannot be mistaken for an offset, as those
// are never below 0.
double CalendarViewModel::todayScrollOffset(double maxExtent) const
{
    const QDate today = services() ? services()->clock().today() : QDate::currentDate();
    if (today.year() != m_month.year() || today.month() != m_month.month()) {
        return -1;
    }
    return calendar::autoScrollOffset(today.day(), calendar::cellCount(m_month.daysInMonth()),
                                      maxExtent)
        .value_or(-1);
}

int CalendarViewModel::todayIndex() const
{
    const QList<CalendarCellsModel::Cell> &cells = m_cells->cells();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (cells.at(i).today) {
            return int(i);
        }
    }
    return -1;
}

void CalendarViewModel::step(int months)
{
    if (services()) {
        askWithoutWaiting(AccountsServices::of(*services()).sponsored().showOnFirstInteraction());
    }
    // Cleared before recompute, which schedules the scroll: stepping away and back to the current
    // month scrolls to today again.
    m_didAutoScroll = false;
    m_month = calendar::stepMonth(m_month, months);
    emit monthChanged();
    recompute(true);
}

void CalendarViewModel::previousMonth()
{
    step(-1);
}

void CalendarViewModel::nextMonth()
{
    step(1);
}

void CalendarViewModel::openDay(int day)
{
    // Filler cells after the last day fall outside this range, so they neither open a dialog nor
    // ask for sponsored content.
    if (day < 1 || day > m_month.daysInMonth()) {
        return;
    }
    if (services()) {
        askWithoutWaiting(AccountsServices::of(*services()).sponsored().showOnFirstInteraction());
    }
    // m_month is day 1, so day 15 is 14 days on.
    startFlow(showDayEntriesDialog(m_month.addDays(day - 1)));
}

QCoro::Task<void> CalendarViewModel::showDayEntriesDialog(QDate day)
{
    AppServices *s = services();
    if (!s) {
        co_return;
    }
    // Taken now: the dialog does not follow later changes.
    QVariantList rows;
    if (ledger::AccountState *st = state()) {
        for (const ledger::TransactionEntry &entry :
             calendar::entriesForDay(st->transactions(), day)) {
            const QString category = ledger::transactionCategoryName(entry.category());
            QString capitalised = category;
            capitalised[0] = capitalised[0].toUpper();
            // An entry without a title shows its category name instead; the subtitle carries the
            // capitalised name and the time, as in "Spend • 1:07 PM".
            rows.append(QVariantMap{
                {QStringLiteral("title"), entry.title().isEmpty() ? category : entry.title()},
                {QStringLiteral("subtitle"),
                 capitalised + QStringLiteral(" • ") +
                     calendar::formatTimeOfDay(entry.createdAt().toQDateTime().time())},
                {QStringLiteral("amountText"),
                 m_symbol + ledger::formatAmountWithThousandsSeparator(entry.amount(), 0)},
                {QStringLiteral("color"), MetricColors::colorForCategory(entry.category())}});
        }
    }
    DialogRequest request{
        DialogKind::CalendarDay,
        {{QStringLiteral("title"), QStringLiteral("Entries - ") + calendar::formatDateLabel(day)},
         {QStringLiteral("entries"), rows}},
        true};
    // The colours are passed along only when they have been set, so the dialog must cope without
    // that property.
    if (m_colors) {
        request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(m_colors.data()));
    }
    auto dialog = s->dialogs()->open(std::move(request));
    co_await std::move(dialog);
}

} // namespace app
