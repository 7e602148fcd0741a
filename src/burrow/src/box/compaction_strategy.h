#pragma once

#include <cstddef>
#include <functional>

namespace burrow {

// Decides after a write whether a box's file should be compacted, given its live entries and
// the frames in its file that no longer hold a current value.
using CompactionStrategy = std::function<bool(std::size_t entries, std::size_t deletedEntries)>;

// More than 60 garbage frames, and more garbage frames than 15 % of the live entries (an empty
// box with garbage always qualifies).
inline bool defaultCompactionStrategy(std::size_t entries, std::size_t deletedEntries)
{
    if (deletedEntries <= 60) {
        return false;
    }
    return entries == 0 ||
           static_cast<double>(deletedEntries) / static_cast<double>(entries) > 0.15;
}

} // namespace burrow
