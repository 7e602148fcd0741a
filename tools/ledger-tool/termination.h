// SIGINT, SIGTERM and SIGHUP end a command the way they end the app: the
// pending save of every open store is written, the boxes are closed (no lock
// file stays), and the process ends with 128 + the signal's number, or with 1
// and the reason when the changes could not be written.
#pragma once

namespace ledger::tool {

// Installs the handlers; without a QCoreApplication (or when the signals
// cannot be caught) the default actions stay.
void installTerminationHandlers();

} // namespace ledger::tool
