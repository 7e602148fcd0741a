#pragma once

#include "ledger/records/transaction_entry.h"

#include <burrow/type_adapter.h>

namespace ledger {

// Keeps a TransactionEntry in a box as a record of its own (type byte 33):
// a field count, then per field its index byte and a complete box value:
//   0 id (string), 1 category index (integer), 2 amount (double),
//   3 title, 4 note (strings), 5 createdAt (time text), 6 recurring (bool),
//   7 updatedAt (time text), 8 recurrenceDays (integer).
// Reading accepts the fields in any order, ignores unknown indexes and lets a
// later copy of an index win; updatedAt falls back to createdAt and
// recurrenceDays to 30, so records without the last two fields still read.
class TransactionEntryAdapter final : public burrow::TypeAdapter<TransactionEntry>
{
public:
    static constexpr int entryTypeId = 1;

    int typeId() const override { return entryTypeId; }
    // Throws burrow::RangeError when the bytes end early, burrow::TypeError
    // for a missing or mistyped required field or a category outside 0..2,
    // and burrow::FormatError for a creation time that does not read.
    TransactionEntry read(burrow::BinaryReader &reader) const override;
    void write(burrow::BinaryWriter &writer, const TransactionEntry &entry) const override;
};

} // namespace ledger
