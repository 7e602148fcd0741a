// The app's stored ledger as the worker and reminder commands reach it: the
// preference file, the box folder and the device key.
#pragma once

#include "command.h"

#include <memory>

namespace plugins {
class ProtectedStorage;
}

namespace ledger {
class LedgerBoxes;
class LedgerPreferences;
} // namespace ledger

namespace ledger::tool {

struct LedgerData
{
    std::shared_ptr<LedgerPreferences> preferences;
    std::shared_ptr<LedgerBoxes> boxes;
    std::shared_ptr<plugins::ProtectedStorage> protectedStorage;
};

// Options: --prefs FILE (the app's preference file by default), --boxes DIR
// (the documents folder by default) and --key-file FILE: the device key as
// base64 text, the way protected storage holds it (created when a command
// makes a new key). No box is opened here.
LedgerData takeLedgerData(Arguments &args);
inline const QString ledgerDataUsage =
    QStringLiteral("--key-file FILE [--prefs FILE] [--boxes DIR]");

} // namespace ledger::tool
