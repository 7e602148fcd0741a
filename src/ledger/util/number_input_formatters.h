#pragma once

#include "ledger/util/text_edit_value.h"

namespace ledger {

// Formats a whole amount while it is typed: "12345" shows "12,345" with the
// caret at the end. Commas and spaces are ignored; an edit that leaves
// anything but an optional sign and digits is refused (the old value stays).
class WholeNumberInputFormatter
{
public:
    [[nodiscard]] static TextEditValue formatEditUpdate(const TextEditValue &oldValue,
                                                        const TextEditValue &newValue);
    // Whether an edit that leaves this text is taken (empty, or a whole
    // number once commas and spaces are gone).
    [[nodiscard]] static bool accepts(const QString &text);
};

} // namespace ledger
