#pragma once

namespace tovik::record {

// Keeps the program's memory close to what it uses. The segments it handles (up to a few
// MB each, every couple of seconds) are allocated on the stream reader's thread and freed
// on the main thread; glibc's defaults would keep them in per-thread arenas and, after the
// first big one was freed, serve later ones from the heap, which then stays at its high
// mark. Here buffers from 256 KiB up are mapped and unmapped on their own and two arenas
// serve all threads. Call before any thread starts.
void limitMemoryRetention();

}  // namespace tovik::record
