#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace burrow {

// What a box knows about its file after a write.
struct CompactionStats
{
    std::size_t entries = 0;        // live keys
    std::size_t deletedEntries = 0; // frames in the file that no longer hold a current value
    std::uint64_t liveBytes = 0;    // bytes of the frames that hold the current values
    std::uint64_t fileBytes = 0;    // bytes of the data file
};

// Decides after a write whether a box's file should be compacted.
using CompactionStrategy = std::function<bool(const CompactionStats &stats)>;

// Below this many superseded bytes only the frame rule applies: rewriting a few kilobytes every
// few writes would cost two syncs each time and win nothing.
inline constexpr std::uint64_t kMinGarbageBytes = 64 * 1024;

// Two rules, either one compacts:
// - more than 60 garbage frames, and more garbage frames than 15 % of the live entries (an
//   empty box with garbage always qualifies);
// - superseded bytes above three times the live bytes, so a box whose few large values are
//   overwritten again and again never holds much more than four times its live data.
inline bool defaultCompactionStrategy(const CompactionStats &stats)
{
    const std::uint64_t garbageBytes =
        stats.fileBytes > stats.liveBytes ? stats.fileBytes - stats.liveBytes : 0;
    if (garbageBytes > kMinGarbageBytes && garbageBytes > 3 * stats.liveBytes) {
        return true;
    }
    if (stats.deletedEntries <= 60) {
        return false;
    }
    return stats.entries == 0 ||
           static_cast<double>(stats.deletedEntries) / static_cast<double>(stats.entries) > 0.15;
}

} // namespace burrow
