#include "platform/zlib_memory.h"

#include <cstdlib>

namespace kelvane::platform {
namespace {

// The calling thread's cache: a plain pointer, set and cleared by the caches themselves, so that
// a thread's end runs no destructor of it.
thread_local ZlibMemoryCache* current = nullptr;

// zlib keeps no size with a block, so each block carries its own in a header.
constexpr std::size_t kHeader = alignof(std::max_align_t);

voidpf Allocate(voidpf, uInt items, uInt size) {
  const std::size_t bytes = static_cast<std::size_t>(items) * size + kHeader;
  auto* raw = static_cast<unsigned char*>(current ? current->Take(bytes) : std::malloc(bytes));
  if (raw == nullptr) return Z_NULL;
  *reinterpret_cast<std::size_t*>(raw) = bytes;
  return raw + kHeader;
}

void Release(voidpf, voidpf address) {
  if (address == Z_NULL) return;
  unsigned char* raw = static_cast<unsigned char*>(address) - kHeader;
  const std::size_t bytes = *reinterpret_cast<std::size_t*>(raw);
  if (current) {
    current->Give(raw, bytes);
  } else {
    std::free(raw);
  }
}

}  // namespace

ZlibMemoryCache::ZlibMemoryCache() : previous_(current) {
  current = this;
}

ZlibMemoryCache::~ZlibMemoryCache() {
  for (std::size_t i = 0; i < count_; ++i) std::free(blocks_[i].memory);
  current = previous_;
}

void* ZlibMemoryCache::Take(std::size_t size) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (blocks_[i].size == size) {
      void* memory = blocks_[i].memory;
      blocks_[i] = blocks_[--count_];
      return memory;
    }
  }
  return std::malloc(size);
}

void ZlibMemoryCache::Give(void* block, std::size_t size) {
  if (count_ < kMaxBlocks && size <= kMaxBlockSize) {
    blocks_[count_++] = {block, size};
  } else {
    std::free(block);
  }
}

void UseZlibMemoryCache(z_stream& stream) {
  stream.zalloc = Allocate;
  stream.zfree = Release;
  stream.opaque = Z_NULL;
}

}  // namespace kelvane::platform
