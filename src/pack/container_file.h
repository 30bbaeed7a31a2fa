// Reading the container to pack and writing the new one: the new container is written under a
// temporary name beside its final one and renamed into place, never through a link; the original
// is never changed, unless it is replaced on purpose, the same way.
#pragma once

#include <filesystem>
#include <span>

#include "platform/byte_buffer.h"

namespace kelvane::pack {

// The whole file at `path`. Throws EPackError when it cannot be opened or is no file to read,
// and what reading the source of an extraction throws (too large, read short).
platform::ByteBuffer ReadContainer(const std::filesystem::path& path);

// Where the new container goes, and what becomes of the original.
struct Target {
  std::filesystem::path path;      // NEW, or the original itself for an in-place pack
  std::filesystem::path original;  // the container packed
  bool inPlace = false;            // replacing the original is meant
  bool backup = false;             // in place: keep the original as ORIGINAL~ first
};

// Writes `container` at `target.path`. Refuses (EPackError) a symbolic link standing there, and
// the original's own path unless the pack is in place; throws EFCreateError or EWriteError when
// the file cannot be made, written or put in place, and leaves no file then.
void WriteContainer(const Target& target, std::span<const std::uint8_t> container,
                    std::span<const std::uint8_t> original);

// The name of the original's backup: ORIGINAL~.
std::filesystem::path BackupOf(const std::filesystem::path& original);

}  // namespace kelvane::pack
