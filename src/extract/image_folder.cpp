#include "extract/image_folder.h"

#include <string>
#include <string_view>
#include <system_error>

#include "extract/messages.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

std::filesystem::path ImageFolderFor(const std::filesystem::path& source) {
  const std::string path = platform::PathText(source);
  const std::size_t slash = path.find_last_of(platform::kPathSeparators);
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  // Dropping 4 characters of a name shorter than that would cut into the folder part of the
  // path and put the folder outside the source's own. A name of exactly 4 characters loses them
  // all: "abcd" gives "_img" beside it.
  if (platform::CountCharacters(name) < 4) return platform::PathFromText(path + "_img");
  return platform::PathFromText(platform::DropLastCharacters(path, 4) + "_img");
}

}  // namespace kelvane::extract
