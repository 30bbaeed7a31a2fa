// The image folder beside a source: where a run writes its pictures.
#pragma once

#include <filesystem>

namespace kelvane::extract {

// The image folder of a source: its path less the last 4 characters, followed by "_img"
// ("abcd" gives "_img" beside it). When the file name has fewer than 4 characters, dropping 4
// would reach into the folder part of the path: then the folder is the whole path followed by
// "_img" ("abc" gives "abc_img").
std::filesystem::path ImageFolderFor(const std::filesystem::path& source);

}  // namespace kelvane::extract
