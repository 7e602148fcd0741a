// compact DIR BOX [--stop-at POINT] and delete DIR BOX.

#include "backend/stop_points.h"
#include "burrow_impl.h"
#include "command.h"
#include "store_access.h"

#include <cstdlib>
#include <ostream>

namespace burrow::tool {
namespace {

// Changes a box's files through the store: one command opens the box, compacts and closes it, the
// other has the store delete the files by name. Wrong usage returns 2 before the store is touched,
// and an exception from the store passes up to main, which returns 1. A valid --stop-at sets its
// hook before the box is opened, so the process can end with code 3 in the middle of the
// compaction.
int runCompact(const std::vector<std::string> &given, std::ostream &out, std::ostream &err)
{
    std::vector<std::string> args = given;
    // Taken out before the count, so the option may stand anywhere. A last "--stop-at" without a
    // value stays in the list, which makes three arguments and gives the usage line.
    const auto stopAt = takeOption(args, "--stop-at");
    if (args.size() != 2) {
        err << "usage: burrow-tool compact DIR BOX [--stop-at POINT]\n";
        return 2;
    }
    if (stopAt) {
        // An unknown name would match no step: the compaction would run to its end and return 0 as
        // if the stop had been tested.
        bool known = false;
        for (const auto point : internal::kCompactionStopPoints) {
            known = known || point == *stopAt;
        }
        if (!known) {
            err << "burrow-tool compact: unknown stop point \"" << *stopAt << "\"; known:";
            for (const auto point : internal::kCompactionStopPoints) {
                err << ' ' << point;
            }
            err << '\n';
            return 2;
        }
        // Dies on the spot, as a crash would: no clean-up, no unlock, no buffers flushed.
        internal::setStopPointHookForTesting([point = *stopAt, &err](std::string_view reached) {
            if (reached == point) {
                err << "stopped at " << point << std::endl;
                std::_Exit(3);
            }
        });
    }
    BurrowImpl store;
    store.init(args[0]);
    auto box = store.openBox(args[1]);
    box->compact();
    box->close();
    out.flush();
    return 0;
}

int runDelete(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.size() != 2) {
        err << "usage: burrow-tool delete DIR BOX\n";
        return 2;
    }
    BurrowImpl store;
    store.init(args[0]);
    store.deleteBoxFromDisk(args[1]);
    out.flush();
    return 0;
}

const CommandRegistration compact{
    {"compact", "DIR BOX [--stop-at POINT]",
     "Rewrite the box's file without superseded frames. --stop-at ends the process at that "
     "step of the compaction (compaction-started, -copied, -synced, -renamed, -finished), as "
     "a crash would.",
     &runCompact}};
const CommandRegistration del{{"delete", "DIR BOX",
                               "Delete the box's files; fails when another process has it open.",
                               &runDelete}};

} // namespace
} // namespace burrow::tool
