#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace burrow::tool {

// One command of burrow-tool. `run` gets the arguments after the command
// name and returns the exit code: 0 done, 1 failed, 2 wrong usage.
struct Command
{
    std::string name;
    std::string usage;   // arguments, e.g. "FILE"
    std::string summary; // one line for the help text
    int (*run)(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
};

// The command table, filled by CommandRegistration objects in each command's
// source file before main runs.
std::vector<Command> &commands();

struct CommandRegistration
{
    explicit CommandRegistration(Command command);
};

} // namespace burrow::tool
