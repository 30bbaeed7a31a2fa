#include "extract/source_file.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "extract/messages.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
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

std::optional<platform::ByteBuffer> LoadSourceFile(const std::filesystem::path& path,
                                                   RunHost& host) {
  std::optional<platform::InputFile> file = OpenSourceFile(path, host);
  if (!file) return std::nullopt;
  return ReadSourceFile(*file);
}

namespace {

// A source this large is read in pieces of this size side by side: most of the time of reading
// it goes to the fresh memory it is read into, which each thread readies for its own piece.
constexpr std::size_t kPieceBytes = std::size_t{16} << 20;
constexpr unsigned kMostReaders = 8;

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

// Fills `buffer` from the start of `file`, in pieces on several threads when it is large: how
// many bytes the file had for it.
std::size_t ReadPieces(platform::InputFile& file, std::span<std::uint8_t> buffer) {
  const std::size_t pieces = (buffer.size() + kPieceBytes - 1) / kPieceBytes;
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
      {pieces, kMostReaders, std::max(1u, std::thread::hardware_concurrency())}));
  if (threads < 2) return ReadPiece(file, 0, buffer);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> got{0};
  std::exception_ptr error;
  std::mutex errorMutex;
  const auto read = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < pieces;) {
        const std::size_t at = i * kPieceBytes;
        const std::size_t size = std::min(kPieceBytes, buffer.size() - at);
        got += ReadPiece(file, at, buffer.subspan(at, size));
      }
    } catch (...) {
      const std::lock_guard lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> readers;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        readers.emplace_back(read);
      } catch (const std::system_error&) {
        break;  // fewer threads: this one reads what is left
      }
    }
    read();
  }
  if (error) std::rethrow_exception(error);
  return got;
}

}  // namespace

platform::ByteBuffer ReadSourceFile(platform::InputFile& file) {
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
      platform::ByteBuffer::ForBulkOverwrite(static_cast<std::size_t>(file.Size()));
  const std::size_t got = ReadPieces(file, std::span(buffer.data(), buffer.size()));
  if (got != buffer.size()) {
    throw platform::Exception(
        Error::Code::NotFound,
        FormatText(kSourceShortRead, {std::to_string(got), std::to_string(buffer.size())}));
  }
  return buffer;
}

}  // namespace kelvane::extract
