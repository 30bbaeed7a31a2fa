/*
 * Wraps standard allocations so that exhaustion surfaces as EOutOfMemory.
 */
#include "platform/memory.h"

#include <new>
#include <stdexcept>

#include "platform/exceptions.h"

namespace kelvane::platform {

Bytes ZeroedBytes(std::size_t size) {
  Bytes block;
  ResizeBytes(block, size);
  return block;
}

std::unique_ptr<std::uint8_t[]> UninitializedBytes(std::size_t size) {
  try {
    return std::make_unique_for_overwrite<std::uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

void ResizeBytes(Bytes& block, std::size_t size) {
  try {
    // If this throws, the vector is unchanged.
    block.resize(size);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    // A size beyond the vector's max_size() raises length_error, not bad_alloc; callers get one
    // error for both.
    throw EOutOfMemory();
  }
}

}  // namespace kelvane::platform
