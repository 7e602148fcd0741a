// Holds for the programs' signal tests. With LEDGERWICK_HOLD_FOR_TESTING set
// to the name of a point, the program stops there (on whichever thread
// reaches it), says "<program>: held at <point>" on standard error and
// waits until releaseHoldsForTesting() (a minute at most), so that a test
// can send its signal at a known step; then it says "<program>: going on
// from <point>". Without the variable they do nothing.
#pragma once

#include <memory>

namespace ledger {

class LedgerBoxes;

void holdAtForTesting(const char *program, const char *point);

// Lets every hold go on, now and later. Safe in a signal handler.
void releaseHoldsForTesting();

// The boxes, holding at "load" when the store's load reads the stored account
// list from "appBox" on its worker. Without the variable set to "load", the
// boxes themselves.
[[nodiscard]] std::shared_ptr<LedgerBoxes>
boxesHoldingTheLoadForTesting(std::shared_ptr<LedgerBoxes> boxes, const char *program);

} // namespace ledger
