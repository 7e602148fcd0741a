// burrow-tool COMMAND ARGS...: developer commands for box files.

#include "burrow/burrow_error.h"
#include "command.h"

#include <algorithm>
#include <iostream>

namespace burrow::tool {

// Keeps the command table and runs the command named by the first argument. The table is a local
// static, created on first use, because registration objects in other source files call this
// before main and in no fixed order. main hands the command the remaining arguments and returns
// its exit code, or 1 when it throws a std::exception.
std::vector<Command> &commands()
{
    static std::vector<Command> table;
    return table;
}

CommandRegistration::CommandRegistration(Command command)
{
    commands().push_back(std::move(command));
}

} // namespace burrow::tool

namespace {

void printHelp(std::ostream &out)
{
    out << "usage: burrow-tool COMMAND [ARGS]\n\ncommands:\n";
    // A copy, so that sorting for the help text leaves the shared table as it is.
    auto table = burrow::tool::commands();
    std::sort(table.begin(), table.end(),
              [](const auto &a, const auto &b) { return a.name < b.name; });
    for (const auto &c : table) {
        out << "  " << c.name << ' ' << c.usage << "\n      " << c.summary << '\n';
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Skips the program name; with argc 0 the range is simply empty.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        printHelp(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    for (const auto &command : burrow::tool::commands()) {
        if (command.name == args[0]) {
            try {
                return command.run({args.begin() + 1, args.end()}, std::cout, std::cerr);
            } catch (const std::exception &e) {
                // Puts out what the command has printed so far before the error message.
                std::cout.flush();
                std::cerr << "burrow-tool " << command.name << ": " << e.what() << '\n';
                return 1;
            }
        }
    }
    std::cerr << "burrow-tool: unknown command \"" << args[0] << "\"\n";
    printHelp(std::cerr);
    return 2;
}
