#include "extract/image_folder.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

std::filesystem::path ImageFolderFor(const std::filesystem::path& source) {
  return platform::DropLastCharacters(source.native(), 4) + "_img";
}

bool CreateImageFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored)) return false;
  if (::mkdir(folder.c_str(), 0777) != 0) throw platform::Exception(folder.native());
  return true;
}

}  // namespace kelvane::extract
