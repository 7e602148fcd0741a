#pragma once

#include <QString>

namespace ledger {

// What a text field shows: its text and where the caret stands (a collapsed
// selection). Input formatters map the value before and after an edit to the
// value the field shows.
struct TextEditValue
{
    QString text;
    int caret = 0;

    friend bool operator==(const TextEditValue &, const TextEditValue &) = default;
};

} // namespace ledger
