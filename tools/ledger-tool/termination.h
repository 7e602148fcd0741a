// SIGINT, SIGTERM and SIGHUP end a command the way they end the app: the
// pending save of every open store is written, the work still running on
// workers ends, the boxes are closed (no lock file stays) and the process
// ends. A command whose work was done (its change is in the store's memory,
// or its output written) ends with 0, or with 1 and the reason when the
// changes could not be written; one interrupted before that says so and ends
// with 128 + the signal's number.
#pragma once

namespace ledger::tool {

// Installs the handlers; without a QCoreApplication (or when the signals
// cannot be caught) the default actions stay.
void installTerminationHandlers();

// Called before the data folder's files are opened: from here on a signal no
// longer takes its default action at once (which would leave the boxes' lock
// files behind) but ends the command through the close above, as soon as the
// event loop runs.
void closeOnSignalFromNowOn();

// The command's work is done as far as a signal is concerned: its change is
// in the store's memory (the close writes it) or its output is written.
void markCommandWorkDone();

} // namespace ledger::tool
