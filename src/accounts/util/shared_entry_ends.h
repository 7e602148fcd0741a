// What two entry lists share at their ends: the account page's index and its
// list of rows both apply a change only where the lists differ.
#pragma once

#include "ledger/records/transaction_entry.h"

#include <QList>

namespace app {

// id() gives a reference into the entry's shared data: the same address is
// the same entry, unchanged (entries are immutable values).
[[nodiscard]] inline bool sameSharedEntry(const ledger::TransactionEntry &a,
                                          const ledger::TransactionEntry &b)
{
    return &a.id() == &b.id();
}

struct SharedEntryEnds
{
    qsizetype front = 0; // entries the lists share from the front
    qsizetype back = 0;  // and from the back, after those
};

// How many entries the two lists share, as the same shared entries, at the
// front and then at the back: an add puts entries at the front, a delete or
// an edit changes one in the middle.
[[nodiscard]] inline SharedEntryEnds sharedEntryEnds(const QList<ledger::TransactionEntry> &before,
                                                     const QList<ledger::TransactionEntry> &after)
{
    const qsizetype common = std::min(before.size(), after.size());
    SharedEntryEnds ends;
    while (ends.front < common && sameSharedEntry(before.at(ends.front), after.at(ends.front))) {
        ++ends.front;
    }
    while (ends.back < common - ends.front &&
           sameSharedEntry(before.at(before.size() - 1 - ends.back),
                           after.at(after.size() - 1 - ends.back))) {
        ++ends.back;
    }
    return ends;
}

} // namespace app
