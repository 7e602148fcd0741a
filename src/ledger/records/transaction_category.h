#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace ledger {

// The kind of an entry. The numbers are stored in entry records.
enum class TransactionCategory
{
    Income = 0,
    Spend = 1,
    Savings = 2,
};

// "income", "spend" or "savings": the JSON form.
[[nodiscard]] QString transactionCategoryName(TransactionCategory category);
// "TransactionCategory.income" and so on.
[[nodiscard]] QString transactionCategoryText(TransactionCategory category);
// Exact, case-sensitive match of a name; anything else is Spend.
[[nodiscard]] TransactionCategory transactionCategoryFromName(QStringView name);
// 0, 1 or 2; nothing for other numbers.
[[nodiscard]] std::optional<TransactionCategory> transactionCategoryFromIndex(qint64 index);

} // namespace ledger
