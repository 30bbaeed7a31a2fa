#include "extract/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "extract/container.h"
#include "extract/messages.h"
#include "output/picture_output.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

std::filesystem::path SourcePath;
std::filesystem::path ImageFolder;
std::int32_t SourceSize = 0;

namespace {

using platform::FormatMessage;

// A file descriptor, closed on every path.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::filesystem::path ImageFolderFor(const std::filesystem::path& source) {
  return platform::DropLastCharacters(source.native(), 4) + "_img";
}

void SelectSource(const std::filesystem::path& source) {
  SourcePath = source;
  ImageFolder = ImageFolderFor(source);
  std::error_code ignored;
  if (std::filesystem::is_directory(ImageFolder, ignored)) return;
  if (::mkdir(ImageFolder.c_str(), 0777) != 0) throw platform::Exception(ImageFolder.native());
}

std::optional<platform::Bytes> LoadSourceFile(const std::filesystem::path& path, RunHost& host) {
  const ReadOnlyFile file(path);
  struct stat info {};
  if (!file.IsOpen() || ::fstat(file.Descriptor(), &info) != 0) {
    SourceSize = 0;
    host.ShowMessage(kFileNotFound);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) throw platform::Exception(std::string(kNotARegularFile));
  if (info.st_size > std::numeric_limits<std::int32_t>::max()) {
    throw platform::Exception(FormatMessage(kSourceTooLarge, {std::to_string(info.st_size)}));
  }
  SourceSize = static_cast<std::int32_t>(info.st_size);
  platform::Bytes buffer = platform::ZeroedBytes(static_cast<std::size_t>(SourceSize));
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(file.Descriptor(), buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw platform::Exception(FormatMessage(kSourceReadFailed, {std::strerror(errno)}));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != buffer.size()) {
    throw platform::Exception(
        FormatMessage(kSourceShortRead, {std::to_string(got), std::to_string(buffer.size())}));
  }
  return buffer;
}

std::filesystem::path PictureName(const std::filesystem::path& imageFolder, std::uint8_t width,
                                  std::int32_t dataStart, std::uint8_t firstByte) {
  const char* extension = firstByte == 0x89 ? ".png" : firstByte == 0x78 ? ".zapf" : ".unkn";
  return imageFolder.native() + "/" + std::to_string(width) + "-" + std::to_string(dataStart) +
         extension;
}

void WalkPictures(std::span<const std::uint8_t> source, const ContainerHeader& header,
                  const std::filesystem::path& imageFolder, RunHost& host) {
  const std::int64_t pictures = CheckDirectory(header, source);
  for (std::int32_t k = 0; k < pictures; ++k) {
    const PictureRecord record = ReadPictureRecord(header, source, k);
    if (!record.HoldsPicture(source.size())) {
      host.AppendLine(kSkipLine);
      continue;
    }
    const auto start = static_cast<std::size_t>(record.dataStart);
    const auto picture = source.subspan(start, static_cast<std::size_t>(record.dataLength));
    const std::uint8_t width = source[start - 11];
    output::PictureWidth = width;
    const auto name = PictureName(imageFolder, width, record.dataStart, picture[0]);
    if (output::SavePicture(name, picture) == output::PictureOutcome::NoRows) {
      host.AppendLine(kSkipLine);
    }
  }
}

void RunExtraction(const std::filesystem::path& source, const std::filesystem::path& imageFolder,
                   RunHost& host) {
  {
    const std::optional<platform::Bytes> buffer = LoadSourceFile(source, host);
    if (!buffer) return;
    const ContainerHeader header = ReadContainerHeader(*buffer);
    for (const std::string& line : HeaderLines(header)) host.AppendLine(line);
    host.AppendLine(kExtractingData);
    WalkPictures(*buffer, header, imageFolder, host);
  }  // the source buffer is released here
  for (const std::string_view line :
       {kDone, kExtractingBitmaps, kDone, kDeletingTemporaryFiles, kDone}) {
    host.AppendLine(line);
  }
  host.AppendLine(std::string(kPathToImages) + imageFolder.native());
  host.OpenFolder(imageFolder);
}

void RunExtraction(RunHost& host) {
  RunExtraction(SourcePath, ImageFolder, host);
}

}  // namespace kelvane::extract
