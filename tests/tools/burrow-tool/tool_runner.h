#pragma once

// Runs the built burrow-tool (from LW_BIN_DIR) and collects what it prints.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace burrow::testing {

struct ToolResult
{
    std::string out; // standard output and standard error together
    int code = -1;
};

inline std::string toolPath()
{
    const char *bin = std::getenv("LW_BIN_DIR");
    return std::string(bin ? bin : ".") + "/burrow-tool";
}

inline ToolResult runTool(const std::string &args)
{
    const std::string command = toolPath() + " " + args + " 2>&1";
    ToolResult result;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        result.out += buffer.data();
    }
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace burrow::testing
