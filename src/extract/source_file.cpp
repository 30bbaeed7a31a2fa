#include "extract/source_file.h"

#include <atomic>
#include <limits>
#include <string>

#include "extract/messages.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/pieces.h"
#include "platform/text.h"

namespace kelvane::extract {

using platform::FormatText;

std::optional<platform::InputFile> OpenSourceFile(const std::filesystem::path& path,
                                                  RunHost& host) {
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  if (!file) {
    host.ShowMessage(kFileNotFound, {});
    return std::nullopt;
  }
  // A folder, a device or a pipe opens on some systems, but is no file to read.
  if (!file->IsRegularFile()) {
    host.ShowMessage(kFileNotFound, kNotARegularFile);
    return std::nullopt;
  }
  return file;
}

std::optional<platform::ByteBuffer> LoadSourceFile(const std::filesystem::path& path, RunHost& host,
                                                   unsigned threads) {
  std::optional<platform::InputFile> file = OpenSourceFile(path, host);
  if (!file) return std::nullopt;
  return ReadSourceFile(*file, 0, threads);
}

namespace {

// Reads `bytes` from `offset` on: how many there were before the end.
std::size_t ReadPiece(platform::InputFile& file, std::uint64_t offset,
                      std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  std::string reason;
  while (got < bytes.size()) {
    const std::optional<std::size_t> n = file.ReadAt(offset + got, bytes.subspan(got), reason);
    if (!n)
      throw platform::Exception(Error::Code::NotFound, FormatText(kSourceReadFailed, {reason}));
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

}  // namespace

platform::ByteBuffer ReadSourceFile(platform::InputFile& file, std::size_t room, unsigned threads) {
  if (!file.IsRegularFile()) {
    throw platform::Exception(Error::Code::NotFound, std::string(kFileNotFound),
                              std::string(kNotARegularFile));
  }
  if (file.Size() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw platform::Exception(Error::Code::Layout,
                              FormatText(kSourceTooLarge, {std::to_string(file.Size())}));
  }
  // Every byte is read into it before it is used: no clearing first.
  platform::ByteBuffer buffer =
      platform::ByteBuffer::ForBulkOverwrite(static_cast<std::size_t>(file.Size()), room);
  // In pieces side by side: how many bytes the file had for the buffer.
  std::atomic<std::size_t> got{0};
  platform::InPieces(buffer.size(), threads, [&](std::size_t at, std::size_t size) {
    got += ReadPiece(file, at, std::span(buffer.data() + at, size));
  });
  if (got != buffer.size()) {
    throw platform::Exception(
        Error::Code::NotFound,
        FormatText(kSourceShortRead, {std::to_string(got), std::to_string(buffer.size())}));
  }
  return buffer;
}

}  // namespace kelvane::extract
