// Working memory for zlib streams. A stream's state and buffers have the same few sizes every
// time, and a save or an inflate starts one stream per picture: handing the same blocks back
// spares the heap (and the kernel, when the heap gives freed memory back) that churn.
#pragma once

#include <zlib.h>

namespace kelvane::platform {

// Makes `stream` take its working memory from a small cache of the calling thread, which keeps
// the blocks that earlier streams of this thread released. Call before deflateInit or
// inflateInit. Blocks are reused as they were left, without clearing, as zlib expects of any
// allocator.
void UseZlibMemoryCache(z_stream& stream);

}  // namespace kelvane::platform
