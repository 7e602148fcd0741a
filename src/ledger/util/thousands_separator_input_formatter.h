#pragma once

#include "ledger/util/text_edit_value.h"

namespace ledger {

// Formats a free amount while it is typed: integer digits grouped with ","
// and any decimals after one "." ("1234.5" shows "1,234.5"). Characters
// other than ASCII digits are dropped, as are pieces after a second ".".
// A "." with no decimals yet is kept ("12." stays "12.", "." becomes "0."),
// so the next digit lands behind it.
class ThousandsSeparatorInputFormatter
{
public:
    [[nodiscard]] static TextEditValue formatEditUpdate(const TextEditValue &oldValue,
                                                        const TextEditValue &newValue);
};

} // namespace ledger
