#include "extract/source_file.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>

#include "extract/container.h"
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

bool ReadInParts(std::uint64_t size) {
  return size >= platform::kPieceBytes;
}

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

namespace {

void CheckReadable(const platform::InputFile& file) {
  if (!file.IsRegularFile()) {
    throw platform::Exception(Error::Code::NotFound, std::string(kFileNotFound),
                              std::string(kNotARegularFile));
  }
  if (file.Size() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw platform::Exception(Error::Code::Layout,
                              FormatText(kSourceTooLarge, {std::to_string(file.Size())}));
  }
}

[[noreturn]] void ThrowShortRead(std::uint64_t got, std::uint64_t size) {
  throw platform::Exception(
      Error::Code::NotFound,
      FormatText(kSourceShortRead, {std::to_string(got), std::to_string(size)}));
}

// What the marker search reads at a time, apart from the buffer.
constexpr std::size_t kSearchBytes = std::size_t{1} << 20;

}  // namespace

platform::ByteBuffer ReadSourceFile(platform::InputFile& file, std::size_t room, unsigned threads) {
  SourceReader reader(file, threads, room);
  reader.ReadAll();
  return std::move(reader).Take();
}

SourceReader::SourceReader(platform::InputFile& file, unsigned threads, std::size_t room)
    : file_(file),
      threads_(std::min(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency()),
                        platform::kMostPieceThreads)) {
  CheckReadable(file);
  // Every byte is read into it before it is used: no clearing first.
  buffer_ = platform::ByteBuffer::ForBulkOverwrite(static_cast<std::size_t>(file.Size()), room);
}

bool SourceReader::ReadApart(std::uint64_t at, std::span<std::uint8_t> into) {
  return at <= buffer_.size() && ReadPiece(file_, at, into) == into.size();
}

void SourceReader::ReadLayout() {
  const std::uint64_t size = buffer_.size();
  // The first marker, searched for on threads a piece at a time, each piece reading on past
  // its end by the marker's length so that one across two pieces is found.
  std::atomic<std::uint64_t> first{std::numeric_limits<std::uint64_t>::max()};
  platform::InPieces(buffer_.size(), threads_, [&](std::size_t at, std::size_t length) {
    platform::ByteBuffer chunk = platform::ByteBuffer::ForOverwrite(
        std::min<std::size_t>(kSearchBytes, length) + kMarker.size());
    for (std::size_t done = 0; done < length && at + done < first; done += kSearchBytes) {
      // From the byte before, as FindMarker never finds a marker at the start of what it is
      // given.
      const std::uint64_t from = at + done == 0 ? 0 : at + done - 1;
      const std::uint64_t to = std::min<std::uint64_t>(
          size, at + std::min(length, done + kSearchBytes) + kMarker.size() - 1);
      const std::span<std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(to - from));
      // A file that ends early is found short once it is read whole.
      const std::size_t got = ReadPiece(file_, from, bytes);
      if (const std::optional<std::int32_t> found = FindMarker(bytes.first(got))) {
        std::uint64_t seen = first;
        const std::uint64_t place = from + static_cast<std::uint64_t>(*found);
        while (place < seen && !first.compare_exchange_weak(seen, place)) {
        }
        break;
      }
    }
  });
  if (first == std::numeric_limits<std::uint64_t>::max()) {
    ReadAll();
    return;
  }
  const auto marker = static_cast<std::int32_t>(first.load());
  marker_ = marker;
  const HeaderFieldsPlace fields = HeaderFieldsOf(marker, size);
  ReadOnly({{static_cast<std::uint64_t>(fields.from), static_cast<std::uint64_t>(fields.length)}});
  try {
    const Header header = ReadContainerHeaderAt(buffer_, marker);
    if (CheckDirectory(header, size) > 0) {
      ReadOnly({{static_cast<std::uint64_t>(header.offset),
                 static_cast<std::uint64_t>(layout::kEntryBytes * (PictureCount(header) + 1))}});
    }
  } catch (const platform::Exception&) {
    ReadAll();  // what is wrong is told of the source read whole
  }
}

Header SourceReader::ReadHeader() const {
  return marker_ ? ReadContainerHeaderAt(buffer_, *marker_) : ReadContainerHeader(buffer_);
}

void SourceReader::ReadAll() {
  std::vector<SourceRange> left;
  std::uint64_t at = 0;
  for (const SourceRange& range : read_) {
    if (range.at > at) left.push_back({at, range.at - at});
    at = std::max(at, range.at + range.size);
  }
  if (at < buffer_.size()) left.push_back({at, buffer_.size() - at});
  for (const SourceRange& range : left) {
    buffer_.AdviseHugePages(static_cast<std::size_t>(range.at),
                            static_cast<std::size_t>(range.size), true);
  }
  ReadRanges(left);
  whole_ = true;
}

void SourceReader::ReadOnly(std::vector<SourceRange> needed) {
  for (SourceRange& range : needed) {
    range.at = std::min<std::uint64_t>(range.at, buffer_.size());
    range.size = std::min(range.size, buffer_.size() - range.at);
  }
  // What is needed less what was read.
  std::vector<SourceRange> left;
  auto read = read_.begin();
  for (const SourceRange& range : MergedRanges(std::move(needed))) {
    std::uint64_t at = range.at;
    const std::uint64_t end = range.at + range.size;
    while (read != read_.end() && read->at + read->size <= at) ++read;
    for (auto r = read; r != read_.end() && r->at < end && at < end; ++r) {
      if (r->at > at) left.push_back({at, r->at - at});
      at = std::max(at, r->at + r->size);
    }
    if (at < end) left.push_back({at, end - at});
  }
  // Huge pages only where whole ones are read, so that those of the parts not read are never
  // readied (the few bytes of a picture's head would ready a whole one each).
  buffer_.AdviseHugePages(0, buffer_.size(), false);
  for (const SourceRange& range : left) {
    buffer_.AdviseHugePages(static_cast<std::size_t>(range.at),
                            static_cast<std::size_t>(range.size), true);
  }
  ReadRanges(left);
}

void SourceReader::ReadRanges(const std::vector<SourceRange>& ranges) {
  // Each range in pieces, all of them side by side.
  std::vector<SourceRange> pieces;
  std::uint64_t wanted = 0;
  for (const SourceRange& range : ranges) {
    wanted += range.size;
    for (std::uint64_t done = 0; done < range.size; done += platform::kPieceBytes) {
      pieces.push_back(
          {range.at + done, std::min<std::uint64_t>(platform::kPieceBytes, range.size - done)});
    }
  }
  std::atomic<std::uint64_t> got{0};
  // Where the file was found to end, by the first piece that came short.
  std::atomic<std::uint64_t> end{buffer_.size()};
  platform::OnThreads(pieces.size(), threads_, [&](std::size_t i) {
    const SourceRange& piece = pieces[i];
    const std::size_t n =
        ReadPiece(file_, piece.at,
                  std::span(buffer_.data() + piece.at, static_cast<std::size_t>(piece.size)));
    got += n;
    if (n < piece.size) {
      std::uint64_t seen = end.load();
      while (piece.at + n < seen && !end.compare_exchange_weak(seen, piece.at + n)) {
      }
    }
  });
  if (got != wanted) ThrowShortRead(end.load(), buffer_.size());
  read_.insert(read_.end(), ranges.begin(), ranges.end());
  read_ = MergedRanges(std::move(read_));
}

std::vector<SourceRange> MergedRanges(std::vector<SourceRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const SourceRange& a, const SourceRange& b) { return a.at < b.at; });
  std::vector<SourceRange> merged;
  for (const SourceRange& range : ranges) {
    if (range.size == 0) continue;
    if (!merged.empty() && range.at <= merged.back().at + merged.back().size) {
      const std::uint64_t end =
          std::max(merged.back().at + merged.back().size, range.at + range.size);
      merged.back().size = end - merged.back().at;
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

}  // namespace kelvane::extract
