// Heap blocks. The toolkit's allocator hands out zero-filled blocks and reports exhaustion as
// EOutOfMemory; these helpers give std::vector the same contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvane::platform {

using Bytes = std::vector<std::uint8_t>;

// A block of `size` zero bytes. Throws EOutOfMemory when the heap cannot hold it.
Bytes ZeroedBytes(std::size_t size);

// A block of `size` bytes left as the heap gives it, for buffers that are always written before
// they are read. Throws EOutOfMemory when the heap cannot hold it.
std::unique_ptr<std::uint8_t[]> UninitializedBytes(std::size_t size);

// Grows or shrinks `block` to `size` bytes, keeping its contents up to the smaller size and
// zero-filling what is new. Throws EOutOfMemory and leaves `block` as it was on failure.
void ResizeBytes(Bytes& block, std::size_t size);

}  // namespace kelvane::platform
