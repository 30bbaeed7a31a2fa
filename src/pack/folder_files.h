// The files of a folder of edited pictures, as a pack takes them: each read whole when the
// packer asks for it, a regular file only.
#pragma once

#include <filesystem>
#include <vector>

#include "pack/packer.h"

namespace kelvane::pack {

// The files of `folder`, each read when the packer asks for it: a regular file of at most what
// a container's picture area can hold, never a link or a device (EPackError else). Throws
// EPackError when `folder` is no folder.
std::vector<FolderFile> FolderFiles(const std::filesystem::path& folder);

}  // namespace kelvane::pack
