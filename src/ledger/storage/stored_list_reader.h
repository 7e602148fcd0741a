#pragma once

#include "ledger/records/account.h"

#include <QList>
#include <optional>
#include <string>
#include <string_view>

namespace ledger {

// Reads the stored account list, the JSON text the save writes: a list of
// account objects, each with its state and entries.
class StoredListReader
{
public:
    StoredListReader() = delete;

    // The accounts of the list text, or the error of the lenient reader:
    // FormatError for text that is not JSON, TypeError for a list of the
    // wrong shape, or the error of Account::fromJson. The list as the save
    // writes it is read in one pass without building a JSON tree; anything
    // that pass does not expect goes to the lenient reader, so the result is
    // the same either way. Reads the text in place (it may grow its capacity
    // by a few bytes).
    [[nodiscard]] static QList<Account> read(std::string &text);

    // The fast pass alone: nothing when the text is not a list it reads
    // exactly as the lenient reader would (not JSON, a value of another kind
    // than the save writes, a repeated member).
    [[nodiscard]] static std::optional<QList<Account>> readFast(std::string &text);

    // The lenient reader alone: a JSON tree read by Account::fromJson.
    [[nodiscard]] static QList<Account> readLenient(std::string_view text);

    // Whether this build has the fast pass (without it, read() is readLenient()).
    [[nodiscard]] static bool hasFastPass();
};

} // namespace ledger
