#include "burrow/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace burrow {

namespace {

std::mutex &sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

DiagnosticSink &currentSink()
{
    static DiagnosticSink sink;
    return sink;
}

} // namespace

void setDiagnosticSink(DiagnosticSink sink)
{
    const std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

void diagnose(std::string_view line)
{
    // Held while the line is written, so lines of two threads never mix.
    const std::lock_guard lock(sinkMutex());
    if (const DiagnosticSink &sink = currentSink()) {
        sink(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

} // namespace burrow
