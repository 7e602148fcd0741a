/*
 * Maps entry categories to and from their JSON names and stored numbers, with unknown names read
 * as Spend and unknown numbers refused.
 */
#include "ledger/records/transaction_category.h"

namespace ledger {

QString transactionCategoryName(TransactionCategory category)
{
    switch (category) {
    case TransactionCategory::Income:
        return QStringLiteral("income");
    case TransactionCategory::Savings:
        return QStringLiteral("savings");
    case TransactionCategory::Spend:
        // Spend shares the final return, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("spend");
}

QString transactionCategoryText(TransactionCategory category)
{
    return QStringLiteral("TransactionCategory.") + transactionCategoryName(category);
}

TransactionCategory transactionCategoryFromName(QStringView name)
{
    if (name == u"income") {
        return TransactionCategory::Income;
    }
    if (name == u"savings") {
        return TransactionCategory::Savings;
    }
    return TransactionCategory::Spend;
}

std::optional<TransactionCategory> transactionCategoryFromIndex(qint64 index)
{
    // The range must match the enum's numbers: 2 gives Savings, 3 gives nothing. A new category
    // needs both changed.
    if (index < 0 || index > 2) {
        return std::nullopt;
    }
    return static_cast<TransactionCategory>(index);
}

} // namespace ledger
