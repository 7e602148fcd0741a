// The data folder the store, worker and reminder commands share, named by
// LEDGERWICK_DATA_DIR: boxes/ (the box files), preferences.json and
// protected_storage.json (owner-only; stands in for the host's keyring).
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

inline constexpr const char *dataDirVariable = "LEDGERWICK_DATA_DIR";

// The folder (created with boxes/ when missing); a UsageError when the
// variable is not set.
QString dataFolder();

struct DataFolder
{
    QString path;
    std::shared_ptr<LedgerPreferences> preferences;
    // Over the process-wide box store, rooted in boxes/ with the entry
    // adapter registered. No box is opened here.
    std::shared_ptr<LedgerBoxes> boxes;
    std::shared_ptr<plugins::ProtectedStorage> protectedStorage;
};

// Its boxes hold at "load" when the signal tests ask for that hold
// (holdRequestedForTesting).
DataFolder openDataFolder();

// Whether the signal tests asked the tool to hold at this point: they set
// LEDGERWICK_HOLD_FOR_TESTING to "open" (right after "appBox" opens) or
// "load" (in the store's read of the stored list); see
// ledger/store/holds_for_testing.h.
[[nodiscard]] bool holdRequestedForTesting(const char *point);

// Protected storage in an owner-only JSON file. Values are never printed.
std::shared_ptr<plugins::ProtectedStorage> fileProtectedStorage(const QString &path);

} // namespace ledger::tool
