/*
 * Gives the debugger run a visible console and turns the wide command line into UTF-8 strings.
 * CollectArguments sends each argument through ToUtf8, which reports failure as an empty string,
 * so the two need no error path.
 */
#include "utils.h"

#include "vellum/vellum.h"

// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <io.h>
#include <iostream>

namespace host {

void AttachDebugConsole()
{
    // Without a new console, for instance when the process already has one, both streams stay as
    // they are.
    if (!AllocConsole()) {
        return;
    }
    FILE *unused = nullptr;
    freopen_s(&unused, "CONOUT$", "w", stdout);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
        // Error output goes wherever standard output went.
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
    VellumResyncOutputStreams();
}

std::vector<std::string> CollectArguments()
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) {
        return {};
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(ToUtf8(argv[i]));
    }
    // CommandLineToArgvW returns one block, strings included, so one LocalFree releases it after
    // the copies are made.
    LocalFree(argv);
    return arguments;
}

std::string ToUtf8(const wchar_t *text)
{
    if (!text) {
        return {};
    }
    // -1: the length includes the terminating null.
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // 0 means the conversion failed and 1 is the terminator alone; "abc" gives 4 and is trimmed to
    // 3 below.
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<size_t>(size), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(),
                                            size, nullptr, nullptr);
    if (written != size) {
        return {};
    }
    utf8.resize(static_cast<size_t>(size - 1));
    return utf8;
}

} // namespace host
