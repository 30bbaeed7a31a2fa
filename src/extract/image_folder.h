// The image folder beside a source: where a run writes its pictures.
#pragma once

#include <filesystem>

namespace kelvane::extract {

// The image folder of a source: its path less the last 4 characters, followed by "_img".
std::filesystem::path ImageFolderFor(const std::filesystem::path& source);

// Creates `folder` (one level) unless a directory stands there already; true when this call
// created it. Throws platform::Exception whose whole message is the folder's path when it
// cannot be created (a plain file stands there, or its parent is missing).
bool CreateImageFolder(const std::filesystem::path& folder);

}  // namespace kelvane::extract
