/*
 * Sums an account's entries by month and category and prepares the figures, titles, choices and
 * chart sections that the analytics page shows. A refresh condenses the entries into one Ledger,
 * and recomputePeriod then picks the sums of the chosen period from it, so a change of year or
 * month needs no new pass over the entries. All of the page's properties share the one changed
 * signal, sent after the sums and sections are up to date. The chart style takes a separate path:
 * a worker reads it once after the first refresh with services, and another writes it back on
 * destruction.
 */
#include "analytics_view_model.h"

#include "ledger/records/transaction_entry.h"
#include "accounts/services/accounts_services.h"
#include "accounts/util/metric_colors.h"
#include "accounts/util/month_names.h"
#include "page_support.h"
#include "platform/preference_store.h"
#include "kit/screen/app_services.h"
#include "kit/screen/flow.h"
#include "kit/screen/screen_clock.h"
#include "kit/screen/sponsored_content.h"
#include "ledger/util/currency.h"

#include <QColor>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <limits>
#include <qcoro/qcorofuture.h>

namespace app {

namespace analytics {

namespace {
void add(PeriodSums &sums, ledger::TransactionCategory category, double amount)
{
    switch (category) {
    case ledger::TransactionCategory::Income:
        sums.income += amount;
        break;
    case ledger::TransactionCategory::Spend:
        sums.spend += amount;
        break;
    case ledger::TransactionCategory::Savings:
        sums.savings += amount;
        break;
    }
}
} // namespace

// Year and month fold into one running number, so March 2024 is 2024 * 12 + 3 - 1 = 24290 and the
// next month is 24291. A month without entries gives zero sums and is not added to the map.
PeriodSums Ledger::month(int year, int month) const
{
    const auto it = byMonth.find(year * 12 + month - 1);
    return it == byMonth.end() ? PeriodSums{} : it->second;
}

Ledger summarize(const QList<ledger::TransactionEntry> &entries)
{
    Ledger result;
    // Entries come newest first, so the same month repeats in runs: keep the
    // run's sums at hand instead of looking the month up for every entry.
    int lastKey = std::numeric_limits<int>::min();
    // Points into the map and stays valid while other months are inserted, because std::map never
    // moves its nodes. A container that relocates its elements would break this.
    PeriodSums *lastSums = nullptr;
    for (const ledger::TransactionEntry &entry : entries) {
        const QDate date = entry.createdAt().date();
        const int year = date.year();
        const int key = year * 12 + date.month() - 1;
        if (key != lastKey || !lastSums) {
            lastSums = &result.byMonth[key];
            lastKey = key;
        }
        add(*lastSums, entry.category(), entry.amount());
        add(result.allTime, entry.category(), entry.amount());
        if (!result.hasEntries) {
            result.minYear = result.maxYear = year;
            result.hasEntries = true;
        } else {
            result.minYear = std::min(result.minYear, year);
            result.maxYear = std::max(result.maxYear, year);
        }
    }
    return result;
}

// Years without entries inside the span are listed too: entries from 2021 and 2023 with 2024 as
// the current year give 2021, 2022, 2023, 2024.
QList<int> yearOptions(const Ledger &ledger, int currentYear)
{
    if (!ledger.hasEntries) {
        return {currentYear};
    }
    const int lo = std::min(ledger.minYear, currentYear);
    const int hi = std::max(ledger.maxYear, currentYear);
    QList<int> years;
    years.reserve(hi - lo + 1);
    for (int y = lo; y <= hi; ++y) {
        years.append(y);
    }
    return years;
}

// The selected year leads even when the options lack it, so the drop-down still has an entry for
// it until the selection has moved on.
QList<int> yearChoices(const QList<int> &options, int selectedYear)
{
    QList<int> choices{selectedYear};
    for (int y : options) {
        if (y != selectedYear) {
            choices.append(y);
        }
    }
    return choices;
}

QString shareText(double percent)
{
    // The finite check keeps infinity, which equals its own floor, away from the integer cast,
    // where it would be undefined behaviour. The test is on the unrounded value: 25 gives "25%",
    // but 99.96 gives "100.0%".
    if (percent == std::floor(percent) && std::isfinite(percent)) {
        return QString::number(qint64(percent)) + QLatin1Char('%');
    }
    return QString::number(percent, 'f', 1) + QLatin1Char('%');
}

// Income 3000, spend 1000 and savings 500 make a total of 4500 and the titles "66.7%", "22.2%" and
// "11.1%". Titles are filled in last because each share needs the total of all the sections.
QList<Section> chartSections(const PeriodSums &sums)
{
    QList<Section> sections;
    auto add = [&](const QString &label, double value) {
        sections.append(Section{label, value, MetricColors::getColorForMetric(label).rgba(), {}});
    };
    if (sums.income > 0) {
        add(QStringLiteral("Income"), sums.income);
    }
    if (sums.spend != 0) {
        add(QStringLiteral("Spend"), std::abs(sums.spend));
    }
    if (sums.savings > 0) {
        add(QStringLiteral("Savings"), sums.savings);
    }
    // The total is what is drawn: a negative income or savings has no
    // section, so it must not shrink (or cancel) the others' shares.
    double total = 0;
    for (const Section &s : sections) {
        total += s.value;
    }
    // Written as a negation so that a NaN total, for which every comparison is false, also ends up
    // with no sections.
    if (!(total > 0) || !std::isfinite(total)) {
        return {};
    }
    for (Section &s : sections) {
        s.title = shareText(s.value / total * 100);
    }
    return sections;
}

int clampChartIndex(qint64 stored)
{
    // Clamped while still 64 bits wide: narrowing first could wrap a large stored number into the
    // valid range.
    return int(std::clamp<qint64>(stored, 0, 1));
}

} // namespace analytics

// The system date only stands in until the first refresh with services, which takes the date from
// the screen clock.
AnalyticsViewModel::AnalyticsViewModel(QObject *parent)
    : AccountViewModel(parent)
    , m_selectedYear(QDate::currentDate().year())
    , m_selectedMonth(QDate::currentDate().month())
{
}

AnalyticsViewModel::~AnalyticsViewModel()
{
    AppServices *s = services();
    if (!s) {
        return;
    }
    // Written on a worker and not awaited: the page is going away.
    (void)QtConcurrent::run([open = AccountsServices::of(*s).preferences(), index = m_chartIndex] {
        try {
            if (auto store = open()) {
                store->setInt(chartIndexKey, index);
            }
        } catch (...) {
            // A preference that cannot be written is not worth a word.
        }
    });
}

void AnalyticsViewModel::refresh()
{
    AppServices *s = services();
    // Runs once, so later refreshes keep the period the user has chosen. The flag is set before
    // the flow starts, which keeps a further refresh from starting a second read.
    if (s && !m_loadStarted) {
        m_loadStarted = true;
        const QDate today = s->clock().today();
        m_selectedYear = today.year();
        m_selectedMonth = today.month();
        startFlow(loadChartIndex());
    }
    if (ledger::AccountState *st = state()) {
        m_ledger = analytics::summarize(st->transactions());
        m_currencySymbol = ledger::currencySymbolFor(accountCurrency(*this));
    } else {
        // Without a state the old figures must not linger: the empty ledger gives zero sums, no
        // sections and the current year as the only option.
        m_ledger = {};
    }
    const int currentYear = s ? s->clock().today().year() : QDate::currentDate().year();
    m_yearOptions = analytics::yearOptions(m_ledger, currentYear);
    recomputePeriod();
}

int AnalyticsViewModel::effectiveYear() const
{
    if (m_yearOptions.contains(m_selectedYear) || m_yearOptions.isEmpty()) {
        return m_selectedYear;
    }
    // The options ascend, so the last one is the latest year.
    return m_yearOptions.last();
}

void AnalyticsViewModel::recomputePeriod()
{
    // The sums use the effective year at once, while m_selectedYear itself changes only in the
    // callback below. If 2019 was selected and its last entry goes, this pass already shows the
    // latest year offered.
    const int year = effectiveYear();
    m_sums = m_allTime ? m_ledger.allTime : m_ledger.month(year, m_selectedMonth);
    m_sections = analytics::chartSections(m_sums);
    emit changed();
    // A selected year no longer offered follows the latest one after the frame.
    if (year != m_selectedYear && !m_followScheduled && services()) {
        // Allows one pending callback at a time, however often the period is recomputed before the
        // frame.
        m_followScheduled = true;
        services()->clock().afterNextFrame(this, [this] {
            m_followScheduled = false;
            // Worked out afresh, as the options or the selection may have changed since
            // scheduling. Once the selection equals the effective year, the nested recomputePeriod
            // schedules nothing more, so the recursion ends.
            const int latest = effectiveYear();
            if (latest != m_selectedYear) {
                m_selectedYear = latest;
                recomputePeriod();
            }
        });
    }
}

QString AnalyticsViewModel::filterTitle() const
{
    if (m_allTime) {
        return QStringLiteral("All Time Analysis");
    }
    return QStringLiteral("Analysis for %1 %2")
        .arg(fullMonthName(m_selectedMonth))
        .arg(m_selectedYear);
}

// Names the effective year, the one the sums belong to, whereas filterTitle names the selected
// one; the two differ only until the selection follows.
QString AnalyticsViewModel::overviewTitle() const
{
    if (m_allTime) {
        return QStringLiteral("All Time Financial Overview");
    }
    return QStringLiteral("Financial Overview - %1 %2")
        .arg(fullMonthName(m_selectedMonth))
        .arg(effectiveYear());
}

QString AnalyticsViewModel::toggleText() const
{
    return m_allTime ? QStringLiteral("Show Monthly Analysis")
                     : QStringLiteral("Show All Time Analysis");
}

QList<int> AnalyticsViewModel::yearChoices() const
{
    return analytics::yearChoices(m_yearOptions, m_selectedYear);
}

QVariantList AnalyticsViewModel::yearChoicesVariant() const
{
    QVariantList list;
    for (int y : yearChoices()) {
        list.append(y);
    }
    return list;
}

QVariantList AnalyticsViewModel::monthChoices() const
{
    QVariantList list;
    auto add = [&](int m) {
        list.append(
            QVariantMap{{QStringLiteral("value"), m}, {QStringLiteral("text"), shortMonthName(m)}});
    };
    // With March selected the order is 3, 1, 2, 4 and so on to 12.
    add(m_selectedMonth);
    for (int m = 1; m <= 12; ++m) {
        if (m != m_selectedMonth) {
            add(m);
        }
    }
    return list;
}

QVariantList AnalyticsViewModel::metrics() const
{
    QVariantList list;
    auto add = [&](const QString &label, const QString &icon, double value) {
        list.append(
            QVariantMap{{QStringLiteral("label"), label},
                        {QStringLiteral("icon"), icon},
                        {QStringLiteral("color"), MetricColors::getColorForMetric(label)},
                        {QStringLiteral("text"), ledger::formatCurrency(m_currencySymbol, value)}});
    };
    add(QStringLiteral("Income"), QStringLiteral("south_west"), m_sums.income);
    add(QStringLiteral("Spend"), QStringLiteral("north_east"), m_sums.spend);
    add(QStringLiteral("Savings"), QStringLiteral("savings"), m_sums.savings);
    // Net is income less spend less savings. The amounts here keep their sign, unlike the chart,
    // which draws spend as an absolute value and leaves out negative income and savings.
    add(QStringLiteral("Net"), QStringLiteral("trending_up"), m_sums.net());
    return list;
}

QVariantList AnalyticsViewModel::sectionsVariant() const
{
    QVariantList list;
    for (const analytics::Section &s : m_sections) {
        list.append(QVariantMap{{QStringLiteral("label"), s.label},
                                {QStringLiteral("value"), s.value},
                                {QStringLiteral("color"), QColor::fromRgba(s.color)},
                                {QStringLiteral("title"), s.title}});
    }
    return list;
}

void AnalyticsViewModel::chooseYear(int year)
{
    if (AppServices *s = services()) {
        askWithoutWaiting(AccountsServices::of(*s).sponsored().showAdIfAllowed());
    }
    // Not checked against the options: effectiveYear falls back to the latest one if this year is
    // not offered. Picking a year or a month also leaves the all-time view.
    m_selectedYear = year;
    m_allTime = false;
    recomputePeriod();
}

void AnalyticsViewModel::chooseMonth(int month)
{
    // Rejected before the sponsored-content ask, so an invalid month has no effect at all.
    if (month < 1 || month > 12) {
        return;
    }
    if (AppServices *s = services()) {
        askWithoutWaiting(AccountsServices::of(*s).sponsored().showAdIfAllowed());
    }
    m_selectedMonth = month;
    m_allTime = false;
    recomputePeriod();
}

void AnalyticsViewModel::toggleAllTime()
{
    if (AppServices *s = services()) {
        askWithoutWaiting(AccountsServices::of(*s).sponsored().showOnFirstInteraction());
    }
    m_allTime = !m_allTime;
    recomputePeriod();
}

QCoro::Task<void> AnalyticsViewModel::loadChartIndex()
{
    // The model can be destroyed while the read is under way, so its members may be touched after
    // the await only once stillShown has passed.
    QPointer<AnalyticsViewModel> page(this);
    // The file is read on a worker: it also holds the accounts. (The future
    // is made before the await: temporaries inside a co_await expression are
    // not safe with this compiler.)
    auto open = AccountsServices::of(*services()).preferences();
    QFuture<std::optional<qint64>> read = QtConcurrent::run([open]() -> std::optional<qint64> {
        try {
            auto store = open();
            return store ? store->getInt(chartIndexKey) : std::nullopt;
        } catch (...) {
            // Unreadable: the chart keeps its default.
            return std::nullopt;
        }
    });
    const std::optional<qint64> stored = co_await read;
    if (!stillShown(page)) {
        co_return;
    }
    // Set after a failed read too. A missing value falls back to 0, and a stored 7 becomes 1.
    m_loaded = true;
    m_chartIndex = analytics::clampChartIndex(stored.value_or(0));
    emit changed();
}

} // namespace app
