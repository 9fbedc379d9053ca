#pragma once
// The benchmark's own count of the heap: every malloc and free of the
// process (all threads, every library) passes through it, so that the peak
// of a tick can be read, which mallinfo2() cannot tell.

#include <cstddef>

namespace hvibench {

// Bytes in use (as malloc_usable_size counts them) allocated since the last
// reset, less those freed since; the peak of that since the last reset.
struct HeapCount
{
    long long current = 0;
    long long peak = 0;
};

void resetHeapCount();
[[nodiscard]] HeapCount heapCount();

// The heap in use as glibc reports it (mallinfo2: small blocks and mapped
// ones), after giving back what free() left at the top.
[[nodiscard]] long long heapInUse();

} // namespace hvibench
