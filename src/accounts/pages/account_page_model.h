// The account page: year, month, category and all-time filters over the
// account's entries, the totals of what they keep, the entry log as a list
// model, and the flows behind taps (options, edit, delete), the add button
// and the recurring log. Savings withdrawals stay out of list, totals and
// year choices.
#pragma once

#include "account_entry_filter.h"
#include "accounts/view_model/account_view_model.h"

#include <QPointer>
#include <QVariantList>
#include <qcoro/qcorotask.h>

Q_MOC_INCLUDE("kit/screen/scheme_colors.h")
Q_MOC_INCLUDE("accounts/widgets/entries_list_model.h")

namespace app {

class EntriesListModel;
class SchemeColors;

class AccountPageModel : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::EntriesListModel *entries READ entries CONSTANT)
    Q_PROPERTY(QString currency READ currency NOTIFY currencyChanged)
    // The colours the page's dialogs take.
    Q_PROPERTY(app::SchemeColors *colors READ colors WRITE setColors NOTIFY colorsChanged)
    Q_PROPERTY(int selectedYear READ selectedYear WRITE setSelectedYear NOTIFY filterChanged)
    Q_PROPERTY(int selectedMonth READ selectedMonth WRITE setSelectedMonth NOTIFY filterChanged)
    // -1 all, 0 income, 1 spend, 2 savings.
    Q_PROPERTY(
        int selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY filterChanged)
    Q_PROPERTY(bool allTime READ allTime WRITE setAllTime NOTIFY filterChanged)
    Q_PROPERTY(int effectiveYear READ effectiveYear NOTIFY filterChanged)
    // "Totals for February 2024" or "All Time Totals".
    Q_PROPERTY(QString totalsTitle READ totalsTitle NOTIFY filterChanged)
    // "Monthly" or "All Time".
    Q_PROPERTY(QString modeText READ modeText NOTIFY filterChanged)
    // Choices of the drop-down lists in their order, as {value, text}.
    Q_PROPERTY(QVariantList yearChoices READ yearChoices NOTIFY filterChanged)
    Q_PROPERTY(QVariantList monthChoices READ monthChoices NOTIFY filterChanged)
    Q_PROPERTY(QVariantList categoryChoices READ categoryChoices NOTIFY filterChanged)
    Q_PROPERTY(double totalIncome READ totalIncome NOTIFY totalsChanged)
    Q_PROPERTY(double totalSpend READ totalSpend NOTIFY totalsChanged)
    Q_PROPERTY(double totalSavings READ totalSavings NOTIFY totalsChanged)
    // The chips' amount lines: symbol and amount with two decimals.
    Q_PROPERTY(QString incomeText READ incomeText NOTIFY totalsChanged)
    Q_PROPERTY(QString spendText READ spendText NOTIFY totalsChanged)
    Q_PROPERTY(QString savingsText READ savingsText NOTIFY totalsChanged)
public:
    explicit AccountPageModel(QObject *parent = nullptr);
    ~AccountPageModel() override;

    [[nodiscard]] EntriesListModel *entries() const { return m_entries; }
    [[nodiscard]] QString currency() const { return m_currency; }
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }
    void setColors(SchemeColors *colors);

    [[nodiscard]] int selectedYear() const { return m_filter.year; }
    void setSelectedYear(int year);
    [[nodiscard]] int selectedMonth() const { return m_filter.month; }
    void setSelectedMonth(int month);
    [[nodiscard]] int selectedCategory() const;
    void setSelectedCategory(int category);
    [[nodiscard]] bool allTime() const { return m_filter.allTime; }
    void setAllTime(bool on);
    // The mode button.
    Q_INVOKABLE void toggleAllTime() { setAllTime(!m_filter.allTime); }

    [[nodiscard]] int effectiveYear() const { return m_effectiveYear; }
    // The year choices, newest first (the current year alone without entries).
    [[nodiscard]] QList<int> yearOptions() const { return m_yearOptions; }
    [[nodiscard]] QString totalsTitle() const;
    [[nodiscard]] QString modeText() const;
    [[nodiscard]] QVariantList yearChoices() const;
    [[nodiscard]] QVariantList monthChoices() const;
    [[nodiscard]] QVariantList categoryChoices() const;
    [[nodiscard]] AccountEntryTotals totals() const { return m_totals; }
    [[nodiscard]] double totalIncome() const { return m_totals.income; }
    [[nodiscard]] double totalSpend() const { return m_totals.spend; }
    [[nodiscard]] double totalSavings() const { return m_totals.savings; }
    [[nodiscard]] QString incomeText() const;
    [[nodiscard]] QString spendText() const;
    [[nodiscard]] QString savingsText() const;

    // A tap on a row of the entry log: the sponsored trigger, then the
    // options (edit, delete).
    Q_INVOKABLE void tapEntry(int row);
    // The add button.
    Q_INVOKABLE void addEntry();
    // The "Recurring" button.
    Q_INVOKABLE void openRecurringLog();

    // The flows, for tests to await.
    QCoro::Task<void> entryOptionsFlow(QString entryId);
    QCoro::Task<void> addFlow();
    QCoro::Task<void> editFlow(QString entryId);

signals:
    void currencyChanged();
    void colorsChanged();
    void filterChanged();
    void totalsChanged();

protected:
    void refresh() override;

private:
    void applyFilter();
    // The rows, totals and years after a change of the entries.
    void followChange(const AccountEntryIndex::Change &change);
    void scheduleYearMove();
    void askSponsored();
    // The entry with this id as the account holds it now.
    [[nodiscard]] std::optional<ledger::TransactionEntry> findEntry(const QString &id) const;
    void deleteEntry(const QString &id);

    EntriesListModel *m_entries;
    QString m_currency;
    QPointer<SchemeColors> m_colors;
    AccountEntryIndex m_index;
    AccountEntryFilter m_filter;
    int m_currentYear = 0;
    int m_effectiveYear = 0;
    QList<int> m_yearOptions;
    AccountEntryTotals m_totals;
    bool m_yearMoveScheduled = false;
    bool m_started = false;
    bool m_replaceList = false;
};

} // namespace app
