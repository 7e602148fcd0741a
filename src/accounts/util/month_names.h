// The month names the account pages write: full English names in titles,
// three-letter abbreviations in the analytics month list.
#pragma once

#include <QString>

namespace app {

// "January" to "December" for 1..12; empty otherwise.
[[nodiscard]] QString fullMonthName(int month);
// "Jan" to "Dec" for 1..12; empty otherwise.
[[nodiscard]] QString shortMonthName(int month);

} // namespace app
