#pragma once

#include "ledger/records/transaction_category.h"

#include <QColor>
#include <QString>

namespace app {

// The fixed colour of each metric and entry category.
class MetricColors
{
public:
    MetricColors() = delete;

    static constexpr QRgb income = 0xFF0ADD08;
    static constexpr QRgb spend = 0xFFF44336;
    static constexpr QRgb savings = 0xFF2196F3;
    static constexpr QRgb net = 0xFFFFC107;
    static constexpr QRgb other = 0xFF9E9E9E;

    // "income", "spend", "savings" and "net" in any case; grey for any other name.
    [[nodiscard]] static QColor getColorForMetric(const QString &name);
    [[nodiscard]] static QColor colorForCategory(ledger::TransactionCategory category);
};

} // namespace app
