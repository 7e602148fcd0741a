#pragma once

#include <functional>
#include <string_view>

namespace burrow {

// Where the box store's diagnostic lines go: "Recovering corrupted box." when a damaged tail
// is cut off at open, "Restoring compacted file." when a compaction file becomes the data
// file, and the warning about a dynamic type adapter. The store never writes to standard
// output, which belongs to the program (a tool may be printing an export there). Without a
// sink of its own, each line goes to standard error.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Sets the sink for the whole process; an empty sink restores standard error. The sink may be
// called from any thread that uses the store, one line at a time.
void setDiagnosticSink(DiagnosticSink sink);

// Hands one line (without its line break) to the sink.
void diagnose(std::string_view line);

} // namespace burrow
