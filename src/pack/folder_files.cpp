#include "pack/folder_files.h"

#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "pack/errors.h"
#include "pack/messages.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace kelvane::pack {
namespace {

namespace fs = std::filesystem;
using platform::FormatText;

// The most bytes a file of the folder may have: what a container's picture area can hold.
constexpr std::uint64_t kMostFileBytes = 0xFFFFFF;

// Reads a file of the folder whole: a regular file, never a link or a device.
std::vector<std::uint8_t> ReadFolderFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  std::optional<platform::InputFile> file =
      fs::is_regular_file(status) ? platform::InputFile::Open(path) : std::nullopt;
  if (!file || !file->IsRegularFile()) {
    throw EPackError(std::string(kNotAPlainFile));
  }
  if (file->Size() > kMostFileBytes) {
    throw EPackError(FormatText(kTooLargeFile, {platform::GroupedThousands(file->Size())}));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Size()));
  std::size_t got = 0;
  std::string reason;
  while (got < bytes.size()) {
    const std::optional<std::size_t> n =
        file->Read(std::span(bytes.data() + got, bytes.size() - got), reason);
    if (!n) throw EPackError(FormatText(kCannotRead, {reason}));
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::vector<FolderFile> FolderFiles(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw EPackError(FormatText(kNoFolder, {platform::PathText(folder)}));
  }
  std::vector<FolderFile> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const fs::path path = entry.path();
    files.push_back({platform::PathText(path.filename()), [path] { return ReadFolderFile(path); }});
  }
  return files;
}

}  // namespace kelvane::pack
