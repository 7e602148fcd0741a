// hold DIR BOX: keeps the box open (and locked) until the process is killed.

#include "burrow_impl.h"
#include "command.h"

#include <chrono>
#include <ostream>
#include <thread>

namespace burrow::tool {
namespace {

int runHold(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.size() != 2) {
        err << "usage: burrow-tool hold DIR BOX\n";
        return 2;
    }
    BurrowImpl store;
    store.init(args[0]);
    auto box = store.openBox(args[1]);
    out << "holding " << box->name() << std::endl;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

const CommandRegistration hold{
    {"hold", "DIR BOX", "Open the box and keep it open until killed.", &runHold}};

} // namespace
} // namespace burrow::tool
