#pragma once

#include <QList>
#include <QString>

namespace app {

struct CurrencyInfo
{
    QString code;
    QString name;
};

// The currencies an account can be given: USD, EUR, then the others by code.
[[nodiscard]] const QList<CurrencyInfo> &supportedCurrencies();

// "USD - US Dollar ($)": the code, the name of its first entry in the list
// ("Unknown" when the list lacks it) and its short symbol.
[[nodiscard]] QString currencyLabelFor(const QString &code, const QList<CurrencyInfo> &currencies);

} // namespace app
