#include "extract/run.h"

#include <optional>
#include <string>
#include <utility>

#include "extract/container.h"
#include "extract/messages.h"
#include "extract/source_file.h"
#include "output/picture_output.h"

namespace kelvane::extract {

ExtractionRun::ExtractionRun(std::filesystem::path source, std::filesystem::path imageFolder,
                             RunHost& host)
    : source_(std::move(source)), imageFolder_(std::move(imageFolder)), host_(host) {}

std::filesystem::path PictureName(const std::filesystem::path& imageFolder, std::uint8_t width,
                                  std::int32_t dataStart, std::uint8_t firstByte) {
  const char* extension = firstByte == 0x89 ? ".png" : firstByte == 0x78 ? ".zapf" : ".unkn";
  return imageFolder.native() + "/" + std::to_string(width) + "-" + std::to_string(dataStart) +
         extension;
}

void ExtractionRun::WalkPictures(std::span<const std::uint8_t> source,
                                 const ContainerHeader& header) {
  const std::int64_t pictures = CheckDirectory(header, source);
  for (std::int32_t k = 0; k < pictures; ++k) {
    const PictureRecord record = ReadPictureRecord(header, source, k);
    if (!record.HoldsPicture(source.size())) {
      host_.AppendLine(kSkipLine);
      continue;
    }
    const auto start = static_cast<std::size_t>(record.dataStart);
    const auto picture = source.subspan(start, static_cast<std::size_t>(record.dataLength));
    const std::uint8_t width = source[start - 11];
    const auto name = PictureName(imageFolder_, width, record.dataStart, picture[0]);
    if (output::SavePicture(name, picture, width) == output::PictureOutcome::NoRows) {
      host_.AppendLine(kSkipLine);
    }
  }
}

void ExtractionRun::Execute() {
  {
    const std::optional<platform::ByteBuffer> buffer = LoadSourceFile(source_, host_);
    if (!buffer) return;
    const ContainerHeader header = ReadContainerHeader(*buffer);
    for (const std::string& line : HeaderLines(header)) host_.AppendLine(line);
    host_.AppendLine(kExtractingData);
    WalkPictures(*buffer, header);
  }  // the source buffer is released here
  for (const std::string_view line :
       {kDone, kExtractingBitmaps, kDone, kDeletingTemporaryFiles, kDone}) {
    host_.AppendLine(line);
  }
  host_.AppendLine(std::string(kPathToImages) + imageFolder_.native());
  host_.OpenFolder(imageFolder_);
}

}  // namespace kelvane::extract
