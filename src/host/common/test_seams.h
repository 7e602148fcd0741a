// The program's test seams that reach the app. A test of the program names
// what it wants in the program's environment; the program reads it here and
// passes it on to the app as entry arguments (the app reads them in
// app/test_seams.h), so no library of the app reads its environment for a
// test:
//   LEDGERWICK_HOLD_FOR_TESTING=open|load   --hold-for-testing=<point>
//     the start-up stops right after "appBox" opens, or in the store's read
//     of the stored list, until a signal (ledger/store/holds_for_testing.h)
//   LEDGERWICK_SAVE_DELAY_MS_FOR_TESTING=<ms> --save-delay-ms-for-testing=<ms>
//     every save of the store waits that long first (a positive number)
// Plain C++, shared by the Linux and the Windows program.
#pragma once

#include <string>
#include <vector>

namespace host {

// Appends the entry arguments for the seams the environment names; without
// those variables, nothing.
void appendTestSeamArguments(std::vector<std::string> &arguments);

} // namespace host
