/*
 * Turns two environment variables into arguments added at the end of the caller's list, leaving
 * those already there untouched.
 */
#include "test_seams.h"

#include <cstdlib>

namespace host {

namespace {

// The variable's value, or empty when it is not set.
std::string variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

void appendTestSeamArguments(std::vector<std::string> &arguments)
{
    if (const std::string point = variable("LEDGERWICK_HOLD_FOR_TESTING"); !point.empty()) {
        arguments.push_back("--hold-for-testing=" + point);
    }
    const std::string delay = variable("LEDGERWICK_SAVE_DELAY_MS_FOR_TESTING");
    // Empty or non-numeric text reads as 0 and adds nothing; "250ms" reads as 250.
    if (const long ms = std::strtol(delay.c_str(), nullptr, 10); ms > 0) {
        arguments.push_back("--save-delay-ms-for-testing=" + std::to_string(ms));
    }
}

} // namespace host
