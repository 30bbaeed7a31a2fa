// A heap block of bytes with a length, zero-filled where it grows, that can grow in place.
// Growth reserves room geometrically, so that growing by small steps costs linear time, and
// large blocks are resized by the allocator's reallocation (for mapped blocks the kernel moves
// pages instead of copying them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane::platform {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // `size` zero bytes. Throws EOutOfMemory.
  explicit ByteBuffer(std::size_t size);
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
  operator std::span<const std::uint8_t>() const { return {data_, size_}; }  // NOLINT

  // `size` bytes left as the heap gives them, for a block that is written before it is read.
  static ByteBuffer ForOverwrite(std::size_t size);
  // The same for a large block filled whole at once (a source read into memory): aligned so
  // that the kernel can back it with huge pages, and asked to, which spares it most page faults.
  // With `room`, it may grow by that much in place: the room costs address space, and memory
  // only once it is written.
  static ByteBuffer ForBulkOverwrite(std::size_t size, std::size_t room = 0);

  // Keeps the first min(old, new) bytes; new bytes are 0. Throws EOutOfMemory and leaves the
  // buffer as it was.
  void Resize(std::size_t size);
  // The same, but new bytes are left as they are: the caller writes them before reading them.
  void ResizeForOverwrite(std::size_t size);
  // Gives back the room reserved beyond the size.
  void ShrinkToFit();
  // For a block of ForBulkOverwrite: whether the kernel may back bytes [at, at + size) with
  // huge pages, as far as whole ones lie inside them (a hint, and on Linux alone). A block read
  // only in parts is best without them but in its large parts, so that a few bytes read into it
  // do not ready a whole huge page each.
  void AdviseHugePages(std::size_t at, std::size_t size, bool huge);

 private:
  void Reallocate(std::size_t capacity);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kelvane::platform
