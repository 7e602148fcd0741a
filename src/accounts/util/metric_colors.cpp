/*
 * Turns metric names and entry categories into one shared set of colour constants, so a category
 * and the metric of the same name match.
 */
#include "accounts/util/metric_colors.h"

namespace app {

QColor MetricColors::getColorForMetric(const QString &name)
{
    // Only case is evened out, not spaces: "Net" is amber, " net" falls through to grey.
    const QString key = name.toLower();
    if (key == u"income") {
        return QColor::fromRgba(income);
    }
    if (key == u"spend") {
        return QColor::fromRgba(spend);
    }
    if (key == u"savings") {
        return QColor::fromRgba(savings);
    }
    if (key == u"net") {
        return QColor::fromRgba(net);
    }
    return QColor::fromRgba(other);
}

QColor MetricColors::colorForCategory(ledger::TransactionCategory category)
{
    switch (category) {
    case ledger::TransactionCategory::Income:
        return QColor::fromRgba(income);
    case ledger::TransactionCategory::Spend:
        return QColor::fromRgba(spend);
    case ledger::TransactionCategory::Savings:
        return QColor::fromRgba(savings);
    }
    // Reached only by a value outside the listed enumerators.
    return QColor::fromRgba(spend);
}

} // namespace app
