// The record the test engine and the plugin stand-ins keep of what the
// program asked of them: one line per event, appended to the file named by
// LW_TEST_ENGINE_RECORD. Opened and closed per line, so a crash loses nothing.
#pragma once

#include <cstdio>
#include <string>
#include <windows.h>

namespace testengine {

inline std::string environment(const char *name)
{
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

inline void record(const std::string &line)
{
    const std::string path = environment("LW_TEST_ENGINE_RECORD");
    if (path.empty()) {
        return;
    }
    if (FILE *file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

inline std::string hex(const void *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

} // namespace testengine
