/*
 * Stands in for the archive calls where there is no archive library: the query answers false, and
 * making or reading an archive throws InvalidArgument whatever its arguments.
 */
#include "platform/archive.h"
#include "platform/exceptions.h"
#include "platform/messages.h"

namespace kelvane::platform {

bool Archives() {
  return false;
}

std::vector<std::uint8_t> ZipArchive(std::span<const ArchiveMember>) {
  throw Exception(Error::Code::InvalidArgument, std::string(kArchivesNotBuilt));
}

std::vector<ArchiveMember> ReadArchive(std::span<const std::uint8_t>, const ArchiveLimits&) {
  throw Exception(Error::Code::InvalidArgument, std::string(kArchivesNotBuilt));
}

}  // namespace kelvane::platform
