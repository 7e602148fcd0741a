#pragma once

#include <functional>
#include <string_view>

namespace burrow::internal {

// Named places inside multi-step file operations (compaction) where crash tests stop the
// process or cut the power. Without a hook installed, reaching one costs a branch.
using StopPointHook = std::function<void(std::string_view name)>;

void setStopPointHookForTesting(StopPointHook hook);
void reachStopPoint(std::string_view name);

// The compaction's stop points, in the order they are reached.
inline constexpr std::string_view kCompactionStopPoints[] = {
    "compaction-started",  // the compaction file is created and empty
    "compaction-copied",   // the live frames are in the compaction file, not yet synced
    "compaction-synced",   // the compaction file is on the disk, the rename not done
    "compaction-renamed",  // the compaction file has replaced the data file
    "compaction-finished", // the folder is synced and the data file reopened
};

} // namespace burrow::internal
