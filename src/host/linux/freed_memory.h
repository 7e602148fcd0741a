// How the Linux program's allocator hands freed memory back to the system.
#pragma once

namespace host {

// Called first thing, before any thread starts. The C library's allocator
// otherwise raises its thresholds after each large block it frees: a save's
// buffers, made on a worker with its own heap, then stay resident after the
// save (tens of MiB per worker on a long ledger). Fixed thresholds keep the
// allocator's reuse of large blocks and give back what lies free at the top
// of a heap beyond a few MiB.
void keepFreedMemoryReturned();

} // namespace host
