// Working memory for zlib streams. A stream's state and buffers have the same few sizes every
// time, and a save or an inflate starts one stream per picture: handing the same blocks back
// spares the heap (and the kernel, when the heap gives freed memory back) that churn.
#pragma once

#include <zlib.h>

#include <cstddef>

namespace kelvane::platform {

// While one lives, the zlib streams of its thread take their working memory from it and give it
// back to it, and it keeps a few blocks for the next stream; it frees them when it goes. A thread
// without one uses the heap directly. Make one on the stack of each thread that makes pictures.
class ZlibMemoryCache {
 public:
  ZlibMemoryCache();
  ~ZlibMemoryCache();
  ZlibMemoryCache(const ZlibMemoryCache&) = delete;
  ZlibMemoryCache& operator=(const ZlibMemoryCache&) = delete;

  void* Take(std::size_t size);
  // Keeps the block, or frees it when the cache is full.
  void Give(void* block, std::size_t size);

 private:
  struct Block {
    void* memory;
    std::size_t size;
  };
  // Enough for one deflate stream (state, window, hash chains, hash heads, pending buffer) and
  // one inflate stream at zlib's default sizes.
  static constexpr std::size_t kMaxBlocks = 12;
  static constexpr std::size_t kMaxBlockSize = 1 << 20;
  Block blocks_[kMaxBlocks];
  std::size_t count_ = 0;
  ZlibMemoryCache* previous_;
};

// Makes `stream` take its working memory from the calling thread's cache, or from the heap when
// there is none. Call before deflateInit or inflateInit. Blocks are reused as they were left,
// without clearing, as zlib expects of any allocator.
void UseZlibMemoryCache(z_stream& stream);

}  // namespace kelvane::platform
