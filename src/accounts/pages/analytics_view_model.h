// The analytics page of one account: the period (one month of one year, or
// all time), the period's income, spend, savings and net, and the chart's
// sections. Every entry counts under its own category; nothing is left out
// for its title or note.
#pragma once

#include "accounts/view_model/account_view_model.h"

#include <QColor>
#include <QList>
#include <QVariantList>
#include <map>
#include <qcoro/qcorotask.h>

namespace ledger {
class TransactionEntry;
}

namespace app {

namespace analytics {

struct PeriodSums
{
    double income = 0;
    double spend = 0;
    double savings = 0;
    [[nodiscard]] double net() const { return income - spend - savings; }
    bool operator==(const PeriodSums &) const = default;
};

// The sums of every month and of all time, and the years the entries span,
// from one pass over the entries (in list order, so every sum adds up in the
// same order as a filter over the list would).
struct Ledger
{
    PeriodSums allTime;
    std::map<int, PeriodSums> byMonth; // key: year * 12 + month - 1
    int minYear = 0;
    int maxYear = 0;
    bool hasEntries = false;

    [[nodiscard]] PeriodSums month(int year, int month) const;
};
[[nodiscard]] Ledger summarize(const QList<ledger::TransactionEntry> &entries);

// Every year from the smaller of the earliest entry's year and this year to
// the larger of the latest entry's year and this year, ascending; this year
// alone without entries.
[[nodiscard]] QList<int> yearOptions(const Ledger &ledger, int currentYear);
// The year list of the drop-down: the selected year first, then the other
// options ascending.
[[nodiscard]] QList<int> yearChoices(const QList<int> &options, int selectedYear);

struct Section
{
    QString label; // "Income", "Spend", "Savings"
    double value = 0;
    QRgb color = 0;
    QString title; // its share: "66.7%"
};
// The chart's sections in their fixed order: income when above 0, spend (as
// its absolute value) when not 0, savings when above 0. Each share is of the
// sum of the sections drawn, so negative income or savings never give shares
// below 0 or above 100 %. Empty: "No data to display".
[[nodiscard]] QList<Section> chartSections(const PeriodSums &sums);
// A share in percent: no decimals when whole, else exactly one ("33.3%").
[[nodiscard]] QString shareText(double percent);
// A stored chart style clamped to 0 (pie) .. 1 (ring).
[[nodiscard]] int clampChartIndex(qint64 stored);

} // namespace analytics

class AnalyticsViewModel : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedYear READ selectedYear NOTIFY changed)
    Q_PROPERTY(int selectedMonth READ selectedMonth NOTIFY changed)
    Q_PROPERTY(bool allTime READ allTime NOTIFY changed)
    Q_PROPERTY(int chartIndex READ chartIndex NOTIFY changed)
    Q_PROPERTY(QString filterTitle READ filterTitle NOTIFY changed)
    Q_PROPERTY(QString overviewTitle READ overviewTitle NOTIFY changed)
    Q_PROPERTY(QString toggleText READ toggleText NOTIFY changed)
    // Ints, the selected year first.
    Q_PROPERTY(QVariantList yearChoices READ yearChoicesVariant NOTIFY changed)
    // {value, text}, the selected month first.
    Q_PROPERTY(QVariantList monthChoices READ monthChoices NOTIFY changed)
    // {label, icon, color, text}: Income, Spend, Savings, Net.
    Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
    // {label, value, color, title}, in the chart's order.
    Q_PROPERTY(QVariantList sections READ sectionsVariant NOTIFY changed)
    Q_PROPERTY(bool hasChartData READ hasChartData NOTIFY changed)
public:
    static inline const QString chartIndexKey = QStringLiteral("selected_chart_index");

    explicit AnalyticsViewModel(QObject *parent = nullptr);
    // Writes the chart style back, without waiting for the write.
    ~AnalyticsViewModel() override;

    [[nodiscard]] int selectedYear() const { return m_selectedYear; }
    [[nodiscard]] int selectedMonth() const { return m_selectedMonth; }
    [[nodiscard]] bool allTime() const { return m_allTime; }
    [[nodiscard]] int chartIndex() const { return m_chartIndex; }
    // The year the sums are of: the selected one while it is offered, else
    // the latest option (the selection follows after the next frame).
    [[nodiscard]] int effectiveYear() const;
    [[nodiscard]] QString filterTitle() const;
    [[nodiscard]] QString overviewTitle() const;
    [[nodiscard]] QString toggleText() const;
    [[nodiscard]] const QList<int> &yearOptions() const { return m_yearOptions; }
    [[nodiscard]] QList<int> yearChoices() const;
    [[nodiscard]] QVariantList yearChoicesVariant() const;
    [[nodiscard]] QVariantList monthChoices() const;
    [[nodiscard]] analytics::PeriodSums sums() const { return m_sums; }
    [[nodiscard]] QVariantList metrics() const;
    [[nodiscard]] const QList<analytics::Section> &sections() const { return m_sections; }
    [[nodiscard]] QVariantList sectionsVariant() const;
    [[nodiscard]] bool hasChartData() const { return !m_sections.isEmpty(); }

    // The drop-downs (each asks for sponsored content) and the toggle (the
    // once-per-process trigger).
    Q_INVOKABLE void chooseYear(int year);
    Q_INVOKABLE void chooseMonth(int month);
    Q_INVOKABLE void toggleAllTime();

    // Whether the stored chart style has been read (or its read failed).
    [[nodiscard]] bool chartIndexLoaded() const { return m_loaded; }

signals:
    void changed();

protected:
    void refresh() override;

private:
    void recomputePeriod();
    QCoro::Task<void> loadChartIndex();

    int m_selectedYear;
    int m_selectedMonth;
    bool m_allTime = false;
    int m_chartIndex = 0;
    QString m_currencySymbol;
    analytics::Ledger m_ledger;
    QList<int> m_yearOptions;
    analytics::PeriodSums m_sums;
    QList<analytics::Section> m_sections;
    bool m_loadStarted = false;
    bool m_loaded = false;
    bool m_followScheduled = false;
};

} // namespace app
