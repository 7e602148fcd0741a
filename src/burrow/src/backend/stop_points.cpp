/*
 * Keeps one process-wide callback and passes it the name of a stop point reached; an empty
 * callback is skipped.
 */
#include "backend/stop_points.h"

namespace burrow::internal {

namespace {
StopPointHook &hook()
{
    static StopPointHook instance;
    return instance;
}
} // namespace

void setStopPointHookForTesting(StopPointHook newHook)
{
    hook() = std::move(newHook);
}

void reachStopPoint(std::string_view name)
{
    if (auto &current = hook()) {
        current(name);
    }
}

} // namespace burrow::internal
