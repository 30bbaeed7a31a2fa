#include "platform/zlib_memory.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace kelvane::platform {
namespace {

// Freed blocks of this thread with their sizes; released when the thread ends.
class BlockCache {
 public:
  ~BlockCache() {
    for (const Block& block : blocks_) std::free(block.memory);
  }

  void* Take(std::size_t size) {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].size == size) {
        void* memory = blocks_[i].memory;
        blocks_[i] = blocks_.back();
        blocks_.pop_back();
        return memory;
      }
    }
    return std::malloc(size);
  }

  void Give(void* memory, std::size_t size) {
    if (blocks_.size() < kMaxBlocks && size <= kMaxBlockSize) {
      try {
        blocks_.push_back({memory, size});
        return;
      } catch (...) {
      }
    }
    std::free(memory);
  }

 private:
  struct Block {
    void* memory;
    std::size_t size;
  };
  // Enough for one deflate stream (state, window, hash chains, hash heads, pending buffer) and
  // one inflate stream at zlib's default sizes.
  static constexpr std::size_t kMaxBlocks = 12;
  static constexpr std::size_t kMaxBlockSize = 1 << 20;
  std::vector<Block> blocks_;
};

thread_local BlockCache cache;

// zlib keeps no size with a block, so each block carries its own in a header.
constexpr std::size_t kHeader = alignof(std::max_align_t);

voidpf Allocate(voidpf, uInt items, uInt size) {
  const std::size_t bytes = static_cast<std::size_t>(items) * size;
  auto* raw = static_cast<unsigned char*>(cache.Take(bytes + kHeader));
  if (raw == nullptr) return Z_NULL;
  *reinterpret_cast<std::size_t*>(raw) = bytes + kHeader;
  return raw + kHeader;
}

void Release(voidpf, voidpf address) {
  if (address == Z_NULL) return;
  unsigned char* raw = static_cast<unsigned char*>(address) - kHeader;
  cache.Give(raw, *reinterpret_cast<std::size_t*>(raw));
}

}  // namespace

void UseZlibMemoryCache(z_stream& stream) {
  stream.zalloc = Allocate;
  stream.zfree = Release;
  stream.opaque = Z_NULL;
}

}  // namespace kelvane::platform
