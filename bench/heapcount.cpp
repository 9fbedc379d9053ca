// The benchmark's malloc and free: glibc's own, counted. Defined in the
// executable, they stand in for glibc's in every library of the process.

#include "heapcount.h"

#include <atomic>
#include <malloc.h>

extern "C" {
// These are glibc's own entry points behind its public allocators. Calling them directly keeps the
// replacements below from calling themselves.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

namespace {

// current can drop below zero after a reset, when blocks allocated before it are freed later. peak
// only rises until the next reset.
std::atomic<long long> current{0};
std::atomic<long long> peak{0};

void added(void *pointer)
{
    if (!pointer)
        return;
    const auto size = static_cast<long long>(malloc_usable_size(pointer));
    const long long now = current.fetch_add(size, std::memory_order_relaxed) + size;
    long long seen = peak.load(std::memory_order_relaxed);
    // Raises peak to now unless another thread has already stored more. A failed exchange reloads
    // seen, and the loop ends once seen is at least now: with peak 120 and now 140, peak becomes
    // 140.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void removed(void *pointer)
{
    if (pointer)
        current.fetch_sub(static_cast<long long>(malloc_usable_size(pointer)), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    void *p = __libc_malloc(size);
    added(p);
    return p;
}

void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    added(p);
    return p;
}

void *realloc(void *pointer, size_t size)
{
    // The old block is counted off before the call, because the pointer may no longer be valid
    // after it. A null result with size 0 leaves the old block counted as gone.
    removed(pointer);
    void *p = __libc_realloc(pointer, size);
    // A failed realloc leaves the old block in place.
    added(p ? p : (size ? pointer : nullptr));
    return p;
}

void free(void *pointer)
{
    removed(pointer);
    __libc_free(pointer);
}

void *memalign(size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    added(p);
    return p;
}

// Counted once, inside memalign. posix_memalign below goes the same way and leaves *result
// untouched when it fails.
void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
    void *p = memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *result = p;
    return 0;
}

} // extern "C"

namespace hvibench {

void resetHeapCount()
{
    current.store(0);
    peak.store(0);
}

HeapCount heapCount()
{
    return {current.load(), peak.load()};
}

long long heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

} // namespace hvibench
