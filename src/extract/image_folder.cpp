#include "extract/image_folder.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

std::filesystem::path ImageFolderFor(const std::filesystem::path& source) {
  const std::string& path = source.native();
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  // Dropping 4 characters of a name that short would cut into the folder part of the path.
  if (platform::CountCharacters(name) <= 4) return path + "_img";
  return platform::DropLastCharacters(path, 4) + "_img";
}

bool CreateImageFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored)) return false;
  if (::mkdir(folder.c_str(), 0777) != 0) throw platform::Exception(folder.native());
  return true;
}

}  // namespace kelvane::extract
