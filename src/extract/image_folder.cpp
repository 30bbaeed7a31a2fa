#include "extract/image_folder.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

std::filesystem::path ImageFolderFor(const std::filesystem::path& source) {
  const std::string path = platform::PathText(source);
  const std::size_t slash = path.find_last_of(platform::kPathSeparators);
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  // Dropping 4 characters of a name that short would cut into the folder part of the path.
  if (platform::CountCharacters(name) <= 4) return platform::PathFromText(path + "_img");
  return platform::PathFromText(platform::DropLastCharacters(path, 4) + "_img");
}

bool CreateImageFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return false;
  // One level: a missing parent, or a plain file where the folder goes, is an error.
  if (!std::filesystem::create_directory(folder, error) || error) {
    throw platform::Exception(platform::PathText(folder));
  }
  return true;
}

}  // namespace kelvane::extract
