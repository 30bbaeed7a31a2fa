#include "extract/run.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "extract/container.h"
#include "extract/messages.h"
#include "extract/source_file.h"
#include "output/picture_output.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"

namespace kelvane::extract {

std::uint64_t OutputBudget(const RunOptions& options, std::uint64_t sourceSize) {
  if (options.maxOutputBytes) return *options.maxOutputBytes;
  return 16 * sourceSize + (std::uint64_t{1} << 30);
}

ExtractionRun::ExtractionRun(std::filesystem::path source, std::filesystem::path imageFolder,
                             RunHost& host, RunOptions options, std::stop_token stop)
    : source_(std::move(source)),
      imageFolder_(std::move(imageFolder)),
      host_(host),
      options_(std::move(options)),
      stop_(std::move(stop)) {}

std::string PictureName(std::uint8_t width, std::int32_t dataStart, std::uint8_t firstByte) {
  const char* extension = firstByte == 0x89 ? ".png" : firstByte == 0x78 ? ".zapf" : ".unkn";
  return std::to_string(width) + "-" + std::to_string(dataStart) + extension;
}

void ExtractionRun::PrepareFolder(platform::OutputFolder& folder) {
  if (options_.waitForFolder) {
    folder.Lock(stop_);
  } else if (!folder.TryLock()) {
    throw platform::EFolderError(platform::FormatMessage(
        platform::kFolderBusyMessage, {platform::PathText(imageFolder_)}));
  }
  folder.RemoveLeftovers();
}

void ExtractionRun::WalkPictures(std::span<const std::uint8_t> source,
                                 const ContainerHeader& header, platform::OutputFolder& folder,
                                 std::uint64_t budget) {
  const std::int64_t pictures = CheckDirectory(header, source);
  summary_.totalEntries = pictures;
  // The length and outcome of the last entry with each data start and width: an entry with the
  // same length again names the same file with the same bytes, which stand there already.
  struct Previous {
    std::int32_t length;
    output::PictureOutcome outcome;
  };
  std::map<std::pair<std::int32_t, std::uint8_t>, Previous> previous;
  for (std::int32_t k = 0; k < pictures; ++k, summary_.entries = k) {
    if (stop_.stop_requested()) throw platform::ECancelled();
    const PictureRecord record = ReadPictureRecord(header, source, k);
    if (!record.HoldsPicture(source.size())) {
      ++summary_.skipped;
      host_.AppendLine(kSkipLine);
      continue;
    }
    const auto start = static_cast<std::size_t>(record.dataStart);
    const auto picture = source.subspan(start, static_cast<std::size_t>(record.dataLength));
    const std::uint8_t width = source[start - 11];
    const auto key = std::make_pair(record.dataStart, width);
    output::PictureOutcome outcome;
    if (const auto same = previous.find(key);
        same != previous.end() && same->second.length == record.dataLength) {
      ++summary_.repeated;
      outcome = same->second.outcome;
    } else {
      platform::WriteLimits limits;
      limits.stop = stop_;
      limits.budget = budget;
      if (budget != 0) limits.maxBytes = budget - summary_.bytesWritten;
      output::EncodedPicture encoded = output::EncodePicture(
          folder, PictureName(width, record.dataStart, picture[0]), picture, width, limits);
      outcome = encoded.outcome;
      if (encoded.file) {
        encoded.file->Commit();
        summary_.bytesWritten += encoded.file->Size();
        const std::uint8_t first = picture[0];
        ++(first == 0x78 ? summary_.pngFromBlocks
                         : first == 0x89 ? summary_.storedPng : summary_.unknown);
      }
      previous[key] = {record.dataLength, outcome};
    }
    if (outcome == output::PictureOutcome::NoRows) {
      ++summary_.skipped;
      host_.AppendLine(kSkipLine);
    }
  }
}

void ExtractionRun::Execute() {
  summary_ = RunSummary{};
  {
    const std::optional<platform::ByteBuffer> buffer = LoadSourceFile(source_, host_);
    if (!buffer) return;
    if (stop_.stop_requested()) throw platform::ECancelled();
    const ContainerHeader header = ReadContainerHeader(*buffer);
    platform::OutputFolder folder(imageFolder_);
    PrepareFolder(folder);
    for (const std::string& line : HeaderLines(header)) host_.AppendLine(line);
    host_.AppendLine(kExtractingData);
    WalkPictures(*buffer, header, folder, OutputBudget(options_, buffer->size()));
  }  // the source buffer is released and the folder's lock given back here
  for (const std::string_view line :
       {kDone, kExtractingBitmaps, kDone, kDeletingTemporaryFiles, kDone}) {
    host_.AppendLine(line);
  }
  host_.AppendLine(std::string(kPathToImages) + platform::PathText(imageFolder_));
  summary_.completed = true;
  host_.OpenFolder(imageFolder_);
}

}  // namespace kelvane::extract
