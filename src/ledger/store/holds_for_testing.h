// Holds for the programs' signal tests. A test names the point where the
// program it starts should hold (the program or the tool reads that from its
// environment and asks for the hold; nothing here reads the environment).
// There the program stops (on whichever thread reaches the point), says
// "<program>: held at <point>" on standard error and waits until
// releaseHoldsForTesting() (a minute at most), so that a test can send its
// signal at a known step; then it says "<program>: going on from <point>".
#pragma once

#include <memory>

namespace ledger {

class LedgerBoxes;

// Holds here, unless the holds were already released.
void holdAtForTesting(const char *program, const char *point);

// Lets every hold go on, now and later. Safe in a signal handler.
void releaseHoldsForTesting();

// The boxes, holding at "load" when the store's load reads the stored account
// list from "appBox" on its worker.
[[nodiscard]] std::shared_ptr<LedgerBoxes>
boxesHoldingTheLoadForTesting(std::shared_ptr<LedgerBoxes> boxes, const char *program);

} // namespace ledger
