// The extraction run: load the source, report the container header, write every picture of
// its directory into the image folder, report the end and open the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace kelvane::extract {

// Process-wide state, empty or 0 at start. Browse (SelectSource) sets the paths; every load of
// a source sets SourceSize.
extern std::filesystem::path SourcePath;
extern std::filesystem::path ImageFolder;
extern std::int32_t SourceSize;

// Everything a run needs from the world outside the core: the window and the command-line
// extractor each implement it.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // Appends one line to the run log.
  virtual void AppendLine(std::string_view line) = 0;
  // Shows a message and returns once the user has seen it ("file not found!").
  virtual void ShowMessage(std::string_view text) = 0;
  // Opens `folder` in the file manager, without waiting for it.
  virtual void OpenFolder(const std::filesystem::path& folder) = 0;
};

// The image folder of a source: its path less the last 4 characters, followed by "_img".
std::filesystem::path ImageFolderFor(const std::filesystem::path& source);

// What Browse does with a chosen source: stores it in SourcePath, sets ImageFolder from it and
// creates that folder (one level) unless a directory stands there. Throws platform::Exception
// whose whole message is the folder's path when the folder cannot be created; SourcePath and
// ImageFolder hold the new values then too.
void SelectSource(const std::filesystem::path& source);

// Reads the whole file at `path` and sets SourceSize. When the file cannot be opened, shows
// "file not found!" through `host` and gives nothing. Throws platform::Exception when it is not
// a regular file, is larger than 2147483647 bytes, or cannot be read whole.
std::optional<platform::Bytes> LoadSourceFile(const std::filesystem::path& path, RunHost& host);

// The run over `source` into `imageFolder`. An error ends it at once: no later picture is
// written, no closing line is appended and the folder is not opened.
void RunExtraction(const std::filesystem::path& source, const std::filesystem::path& imageFolder,
                   RunHost& host);
// The run over SourcePath into ImageFolder, as "Start" performs it.
void RunExtraction(RunHost& host);

// The picture walk over a loaded source whose header has been read and logged.
struct ContainerHeader;
void WalkPictures(std::span<const std::uint8_t> source, const ContainerHeader& header,
                  const std::filesystem::path& imageFolder, RunHost& host);

// The output name of a picture: the folder, "/", the width in decimal, "-", the data start in
// signed decimal, and ".png" (first data byte 0x89), ".zapf" (0x78) or ".unkn" (any other).
std::filesystem::path PictureName(const std::filesystem::path& imageFolder, std::uint8_t width,
                                  std::int32_t dataStart, std::uint8_t firstByte);

}  // namespace kelvane::extract
