/*
 * Loads a container whole into memory, and puts a new one at its target. Both checks on the target
 * come before its folder is opened, so a refusal writes nothing.
 */
#include "pack/container_file.h"

#include <string>
#include <system_error>

#include "extract/source_file.h"
#include "pack/errors.h"
#include "pack/messages.h"
#include "platform/file_io.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::pack {

namespace fs = std::filesystem;

platform::ByteBuffer ReadContainer(const fs::path& path) {
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  if (!file || !file->IsRegularFile()) {
    throw EPackError(platform::FormatText(kNoContainer, {platform::PathText(path)}));
  }
  return extract::ReadSourceFile(*file);
}

fs::path BackupOf(const fs::path& original) {
  // The tilde follows the extension: "a.bin" gives "a.bin~".
  return platform::PathFromText(platform::PathText(original) + "~");
}

void WriteContainer(const Target& target, std::span<const std::uint8_t> container,
                    std::span<const std::uint8_t> original) {
  std::error_code error;
  const fs::path shown = target.path;
  // symlink_status looks at the link itself instead of following it.
  if (fs::is_symlink(fs::symlink_status(target.path, error))) {
    throw EPackError(platform::FormatText(kTargetIsLink, {platform::PathText(shown)}));
  }
  // With an error code, a target that does not exist yet gives false, not an exception.
  if (!target.inPlace && fs::equivalent(target.path, target.original, error)) {
    throw EPackError(platform::FormatText(kTargetIsOriginal, {platform::PathText(shown)}));
  }
  platform::OutputFolder folder(platform::FolderOf(target.path));
  // The backup goes first, from the bytes in memory: if it throws, the original is not yet
  // replaced.
  if (target.inPlace && target.backup) {
    platform::WriteWhole(folder, BackupOf(target.path.filename()), original);
  }
  platform::WriteWhole(folder, target.path.filename(), container);
}

}  // namespace kelvane::pack
