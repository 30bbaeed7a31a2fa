// The extraction run: load the source, report the container header, write every picture of
// its directory into the image folder, report the end and open the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "extract/run_host.h"

namespace kelvane::extract {

struct ContainerHeader;

// One run over one source into one image folder, reporting to one host. A run keeps all of its
// state in itself: runs on different threads share nothing.
class ExtractionRun {
 public:
  // `host` must outlive the run.
  ExtractionRun(std::filesystem::path source, std::filesystem::path imageFolder, RunHost& host);

  // The whole run, as "Start" performs it. An error ends it at once: no later picture is
  // written, no closing line is appended and the folder is not opened.
  void Execute();

 private:
  // The picture walk over a loaded source whose header has been read and logged.
  void WalkPictures(std::span<const std::uint8_t> source, const ContainerHeader& header);

  std::filesystem::path source_;
  std::filesystem::path imageFolder_;
  RunHost& host_;
};

// The output name of a picture: the folder, "/", the width in decimal, "-", the data start in
// signed decimal, and ".png" (first data byte 0x89), ".zapf" (0x78) or ".unkn" (any other).
std::filesystem::path PictureName(const std::filesystem::path& imageFolder, std::uint8_t width,
                                  std::int32_t dataStart, std::uint8_t firstByte);

}  // namespace kelvane::extract
