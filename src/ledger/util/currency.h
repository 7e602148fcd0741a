#pragma once

#include <QString>

namespace ledger {

// Amount texts in US English whatever the process locale: "," between groups
// of three integer digits, "." before the decimals, "-" in front of negative
// numbers, ASCII digits only.

// The amount with at most two decimals when it has a fractional part, else as
// a whole number, behind the symbol when there is one: "$1,234.5", "$-12.5".
[[nodiscard]] QString formatCurrency(const QString &symbol, double amount);

// The short symbol of a currency code ("$" for "usd", "€" for "EUR"). An empty
// or blank code gives "", a code that is not three letters comes back trimmed,
// and a code our table lacks gives the code in capitals.
[[nodiscard]] QString currencySymbolFor(const QString &code);

// The amount without symbol: billions and millions shortened ("1.5M",
// "-2.5B", "2M"), smaller amounts grouped with at most decimalDigits
// decimals ("1,234.57").
[[nodiscard]] QString formatAmountWithThousandsSeparator(double amount, int decimalDigits = 2);

namespace Internal {

// "1234567" as "1,234,567"; the digits are taken as they are (leading zeros stay).
[[nodiscard]] QString groupDigits(const QString &digits);

// The amount rounded to at most maxDecimals decimals (ties away from zero on
// the amount's shortest decimal text) without trailing zeros, grouped when
// asked; "-" only in front of a number that is not zero after rounding.
[[nodiscard]] QString formatDecimal(double amount, int maxDecimals, bool grouped,
                                    bool keepTrailingZeros = false);

} // namespace Internal

} // namespace ledger
