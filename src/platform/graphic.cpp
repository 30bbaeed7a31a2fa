/*
 * Saves a picture by streaming it into a file.
 */
#include "platform/graphic.h"

namespace kelvane::platform {

void TGraphic::SaveToPath(const std::filesystem::path& path) {
  FileStream file(path);
  WriteToStream(file);
  file.Close();
}

}  // namespace kelvane::platform
