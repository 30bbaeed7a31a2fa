#include "platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kelvane::platform {

void KeepHeapForReuse() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);   // the largest value it takes
  mallopt(M_TRIM_THRESHOLD, 128 << 20);  // give memory back only past this much free at the top
  // One heap for every thread: the C library's own heap for each thread reserves address space
  // that it never gives back, so that under a limit of address space the memory that threads
  // working ahead freed could not serve the picture made again alone. Threads allocate a few
  // large blocks per picture, so that sharing one heap costs them nothing to speak of.
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace kelvane::platform
