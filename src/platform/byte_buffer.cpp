/*
 * Keeps one heap block with a size and a capacity, where size never exceeds capacity. Every block
 * comes from calloc, realloc or posix_memalign, so free and realloc work on it however it was
 * made. Growth goes through ResizeForOverwrite, which calls Reallocate only when the capacity is
 * too small; Resize adds the zero-filling on top.
 */
#include "platform/byte_buffer.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace kelvane::platform {

ByteBuffer::ByteBuffer(std::size_t size) {
  if (size == 0) return;
  data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
  if (data_ == nullptr) throw EOutOfMemory();
  size_ = capacity_ = size;
}

ByteBuffer ByteBuffer::ForOverwrite(std::size_t size) {
  ByteBuffer buffer;
  buffer.ResizeForOverwrite(size);
  return buffer;
}

ByteBuffer ByteBuffer::ForBulkOverwrite(std::size_t size, std::size_t room) {
#ifdef __linux__
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (size >= kHugePage) {
    ByteBuffer buffer;
    void* memory = nullptr;
    const std::size_t wanted = size + room;
    // Rounds up to whole huge pages, and the rest becomes capacity: 3 MiB wanted gives a block of
    // 4 MiB.
    const std::size_t rounded = (wanted + kHugePage - 1) / kHugePage * kHugePage;
    // The two comparisons catch a sum that wrapped around, first in size + room and then in the
    // rounding.
    if (wanted < size || rounded < wanted || ::posix_memalign(&memory, kHugePage, rounded) != 0)
      throw EOutOfMemory();
    ::madvise(memory, rounded, MADV_HUGEPAGE);  // a hint: without huge pages it works the same
    buffer.data_ = static_cast<std::uint8_t*>(memory);
    buffer.size_ = size;
    buffer.capacity_ = rounded;
    return buffer;
  }
#endif
  // Elsewhere (and for small blocks) an ordinary block.
  ByteBuffer buffer = ForOverwrite(size + room);
  // The room stays in the capacity, so later growth within it does not move the block.
  buffer.size_ = size;
  return buffer;
}

void ByteBuffer::AdviseHugePages(std::size_t at, std::size_t size, bool huge) {
#ifdef __linux__
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (at >= capacity_) return;
  size = std::min(size, capacity_ - at);
  const auto start = reinterpret_cast<std::uintptr_t>(data_ + at);
  const std::uintptr_t end = start + size;
  // The start is rounded up and the end down, so bytes outside the range are not affected. In an
  // aligned block, 4 MiB from offset 1 MiB leaves only the huge page from 2 to 4 MiB.
  const std::uintptr_t from = (start + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t to = end / kHugePage * kHugePage;
  if (from < to) {
    ::madvise(reinterpret_cast<void*>(from), to - from, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  }
#else
  (void)at;
  (void)size;
  (void)huge;
#endif
}

ByteBuffer::~ByteBuffer() {
  std::free(data_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void ByteBuffer::Reallocate(std::size_t capacity) {
  // realloc with size 0 may free the block and return null, which would look like a failure, so 1
  // byte is asked for. The members change only after success, since a failed realloc leaves the
  // old block valid.
  void* moved = std::realloc(data_, capacity == 0 ? 1 : capacity);
  if (moved == nullptr) throw EOutOfMemory();
  data_ = static_cast<std::uint8_t*>(moved);
  capacity_ = capacity;
}

void ByteBuffer::Resize(std::size_t size) {
  const std::size_t old = size_;
  ResizeForOverwrite(size);
  // Counted from the old size, not the capacity, so bytes left behind by an earlier shrink are
  // zeroed again.
  if (size > old) std::memset(data_ + old, 0, size - old);
}

void ByteBuffer::ResizeForOverwrite(std::size_t size) {
  if (size > capacity_) {
    // From a capacity of 100, asking for 101 reserves 200, and asking for 500 reserves 500. Past
    // half of SIZE_MAX, doubling would wrap around.
    const std::size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity_;
    try {
      Reallocate(doubled > size ? doubled : size);
    } catch (const EOutOfMemory&) {
      Reallocate(size);  // the doubled room may be too much where the size itself fits
    }
  }
  size_ = size;
}

void ByteBuffer::ShrinkToFit() {
  if (capacity_ > size_) Reallocate(size_);
}

}  // namespace kelvane::platform
