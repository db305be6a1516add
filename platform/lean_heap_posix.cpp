#include "platform/lean_heap.h"

#include <cstdlib>  // says whether the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace totem::platform {

void KeepHeapLean() {
#if defined(__GLIBC__)
    // glibc raises its threshold for mapping a block to the largest one
    // freed, so that a few megabytes' answers then stay in the heap for
    // ever; and gives each thread that allocates at once a heap of its own.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace totem::platform
