// stress DIR BOX [--sync]: writes 0, 1, 2, ... under the integer keys of the same number, each
// followed by the counter key "n", and prints every number once its writes have returned. Run
// again, it goes on after the last number in the box. A crash test kills it at random and
// checks that every printed number is in the box.

#include "burrow_impl.h"
#include "command.h"
#include "store_access.h"

#include <ostream>

namespace burrow::tool {
namespace {

int runStress(const std::vector<std::string> &given, std::ostream &out, std::ostream &err)
{
    std::vector<std::string> args = given;
    const bool sync = takeSyncFlag(args);
    const auto limit = takeOption(args, "--count");
    if (args.size() != 2) {
        err << "usage: burrow-tool stress DIR BOX [--sync] [--count N]\n";
        return 2;
    }
    BurrowImpl store;
    store.init(args[0]);
    auto box = store.openBox(args[1], {.syncEachBatch = sync});
    const BoxValue counter = box->get("n");
    std::int64_t next = counter.isNull() ? 0 : counter.asInt() + 1;
    const std::int64_t end = limit ? next + std::stoll(*limit) : std::int64_t{1} << 32;
    for (; next < end; ++next) {
        box->put(static_cast<std::uint32_t>(next), next);
        box->put("n", next); // rewritten each time, so compactions run under the test too
        out << next << std::endl;
    }
    box->close();
    return 0;
}

const CommandRegistration stress{
    {"stress", "DIR BOX [--sync] [--count N]",
     "Write a growing sequence of numbers, printing each once it is stored.", &runStress}};

} // namespace
} // namespace burrow::tool
