#pragma once

// The in-memory boxes' test hooks; included by ledger_boxes.cpp and by tests
// only.

#include "ledger/storage/ledger_boxes.h"

namespace ledger {

struct MemoryLedgerBoxesTesting
{
    static void setValue(MemoryLedgerBoxes &boxes, const QString &box, const QString &key,
                         BoxRead value);
};

// Stores a value of any kind (tests set up damaged or foreign values).
inline void setValueForTesting(MemoryLedgerBoxes &boxes, const QString &box, const QString &key,
                               BoxRead value)
{
    MemoryLedgerBoxesTesting::setValue(boxes, box, key, std::move(value));
}

} // namespace ledger
