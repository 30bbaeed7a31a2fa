// How the heap serves a program that makes one picture after another.
#pragma once

namespace kelvane::platform {

// Call once at the start of a program, before any thread starts. Pictures need blocks of a few
// hundred kilobytes, allocated and freed for each: by default the C library maps each such block
// afresh and gives freed memory straight back, so that every picture pays its page faults
// again. This keeps blocks up to 32 MiB in the heap and freed memory for reuse: in a heap of each
// thread's, or under a limit of address space or data, in one heap that every thread shares.
// Does nothing where the C library has no such settings.
void KeepHeapForReuse();

// Whether the process runs under a limit of address space or of data, where every thread's
// stack and every source held at once count against what is left for the pictures. False where
// the system has no such limits.
bool MemoryIsLimited();

}  // namespace kelvane::platform
