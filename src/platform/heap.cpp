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
#endif
}

}  // namespace kelvane::platform
