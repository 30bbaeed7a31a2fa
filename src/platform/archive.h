// Zip archives of a few files held in memory, made and read by the system's archive library
// (libarchive): what a patch of edited pictures travels in. Where the build has no such library
// (Windows), Archives() is false and both calls throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvane::platform {

struct ArchiveMember {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Whether this build makes and reads archives.
bool Archives();

// A zip archive of `members`, in their order, each deflated.
std::vector<std::uint8_t> ZipArchive(std::span<const ArchiveMember> members);

// What reading an archive may take.
struct ArchiveLimits {
  std::size_t members = 0;        // regular files at most
  std::uint64_t memberBytes = 0;  // bytes of one of them at most
  std::uint64_t bytes = 0;        // bytes of them all at most
};

// The regular files of the archive `bytes` (a zip or a tar archive, compressed or not), in their
// order. Their names are only names, never paths to anything. Folders are passed over. Throws
// Exception (Layout) naming what is wrong: bytes that are no archive or a damaged one, a member
// that is a link, a device or anything but a file or a folder, and a limit passed (found as the
// member is inflated, before it holds more).
std::vector<ArchiveMember> ReadArchive(std::span<const std::uint8_t> bytes,
                                       const ArchiveLimits& limits);

}  // namespace kelvane::platform
