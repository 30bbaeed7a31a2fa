#include "platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#endif

namespace kelvane::platform {

#if defined(__GLIBC__)
namespace {

bool Limited(int resource) {
  rlimit limit{};
  return ::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace
#endif

void KeepHeapForReuse() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);   // the largest value it takes
  mallopt(M_TRIM_THRESHOLD, 128 << 20);  // give memory back only past this much free at the top
  // Under a limit of address space or of data, one heap for every thread: the C library's own
  // heap for each thread reserves address space that it never gives back, so that the memory
  // that threads working ahead freed could not serve the picture made again alone. Without
  // one, a heap for each thread (the library's default), so that threads making small
  // pictures side by side never wait for each other's allocations.
  if (MemoryIsLimited()) mallopt(M_ARENA_MAX, 1);
#endif
}

bool MemoryIsLimited() {
#if defined(__GLIBC__)
  return Limited(RLIMIT_AS) || Limited(RLIMIT_DATA);
#else
  return false;
#endif
}

}  // namespace kelvane::platform
