/*
 * Turns a ledger entry into the finished texts, icon name and colour of its card. The constructor
 * works everything out once and stores the results, so the getters just return them and a later
 * change of the entry needs a new presenter. The free function at the end formats summary amounts
 * with the same currency helpers.
 */
#include "accounts/widgets/transaction_card_presenter.h"

#include "accounts/util/metric_colors.h"
#include "ledger/util/currency.h"
#include "ledger/util/format_log_date.h"

namespace app {

TransactionCardPresenter::TransactionCardPresenter(const ledger::TransactionEntry &entry,
                                                   const QString &currency,
                                                   std::optional<QColor> color)
    : m_color(color.value_or(MetricColors::colorForCategory(entry.category())))
    , m_iconName(iconNameFor(entry.category()))
    , m_title(entry.title())
    , m_note(entry.note())
    , m_dateText(ledger::formatLogDate(entry.createdAt()))
    , m_recurring(entry.recurring())
    , m_amountText(ledger::currencySymbolFor(currency) +
                   ledger::formatAmountWithThousandsSeparator(entry.amount()))
{
    // The text stays empty for an entry that does not recur; an interval of 0 reads the same as
    // 30.
    if (m_recurring) {
        // Shown as the recurring pass uses it: an interval below 1 repeats every 30 days.
        const qint64 days = entry.recurrenceDays() < 1
                                ? ledger::TransactionEntry::defaultRecurrenceDays
                                : entry.recurrenceDays();
        m_recurrenceText = QStringLiteral("Every %1 days").arg(days);
    }
}

QString TransactionCardPresenter::iconNameFor(ledger::TransactionCategory category)
{
    // There is no default label, so a compiler can warn when a new category has no icon here.
    switch (category) {
    case ledger::TransactionCategory::Income:
        return QStringLiteral("south_west");
    case ledger::TransactionCategory::Spend:
        return QStringLiteral("north_east");
    case ledger::TransactionCategory::Savings:
        return QStringLiteral("savings");
    }
    // Reached by a value outside the enumerators, which gets the spend icon.
    return QStringLiteral("north_east");
}

QString summaryChipAmountText(const QString &currency, double amount)
{
    return ledger::currencySymbolFor(currency) +
           ledger::formatAmountWithThousandsSeparator(amount, 2);
}

} // namespace app
