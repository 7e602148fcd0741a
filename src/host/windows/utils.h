// Process set-up helpers of the Windows program: the debug console and the
// command line as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace host {

// Opens a console of its own and sends standard output and error there. Used
// when the program runs under a debugger without a parent console.
void AttachDebugConsole();

// The command-line arguments without the program name, as UTF-8. An argument
// that cannot be converted becomes an empty text, so positions are kept.
std::vector<std::string> CollectArguments();

// UTF-16 to UTF-8. Null, empty or invalid text (an unpaired surrogate) gives
// an empty text.
std::string ToUtf8(const wchar_t *text);

} // namespace host
