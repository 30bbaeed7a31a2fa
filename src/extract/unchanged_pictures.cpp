#include "extract/unchanged_pictures.h"

#include <algorithm>
#include <array>
#include <optional>

#include "extract/picture_name.h"
#include "extract/reports.h"
#include "platform/byte_buffer.h"
#include "platform/digest.h"
#include "platform/pieces.h"

namespace kelvane::extract {
namespace {

// What a picture's data is digested by at a time, read apart from the buffer.
constexpr std::size_t kDigestBytes = std::size_t{1} << 20;

PictureRecord RecordOf(const SourceReader& source, const Header& header, std::int64_t k) {
  const std::span<const std::uint8_t> bytes = source.Bytes();
  return RecordBetween(header, DirectoryEntry(header, bytes, k),
                       DirectoryEntry(header, bytes, k + 1), bytes.size());
}

// The digest of `size` bytes of the source from `at` on, read apart: nothing when the file
// does not hold them.
std::optional<std::string> DigestApart(SourceReader& source, std::uint64_t at, std::uint64_t size,
                                       platform::ByteBuffer& chunk) {
  platform::Sha256 digest;
  for (std::uint64_t done = 0; done < size; done += chunk.size()) {
    const std::span<std::uint8_t> bytes(
        chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done)));
    if (!source.ReadApart(at + done, bytes)) return std::nullopt;
    digest.Update(bytes);
  }
  return platform::HexText(digest.Finish());
}

}  // namespace

std::vector<std::string> PictureNames(SourceReader& source, const Header& header,
                                      std::int64_t total) {
  std::vector<std::string> names(static_cast<std::size_t>(total));
  const auto name = [&](std::size_t k) {
    if (source.Whole()) {
      const PictureRecord record =
          ReadPictureRecord(header, source.Bytes(), static_cast<std::int32_t>(k));
      if (record.holdsPicture) names[k] = FileNameOf(record);
      return;
    }
    const PictureRecord record = RecordOf(source, header, static_cast<std::int64_t>(k));
    if (!record.holdsPicture) return;
    // The width lies before the data, the kind is its first byte.
    std::array<std::uint8_t, 1 - layout::kWidth> head{};
    if (!source.ReadApart(static_cast<std::uint64_t>(record.dataStart + layout::kWidth), head)) {
      return;  // a file cut short: it is found so once it is read whole
    }
    names[k] = FileNameOf(head.front(), record.dataStart, KindOf(head.back()));
  };
  if (source.Whole()) {
    for (std::size_t k = 0; k < names.size(); ++k) name(k);
  } else {
    platform::OnThreads(names.size(), source.Threads(), name);
  }
  return names;
}

std::unordered_set<std::string> NamesGivenTwice(const std::vector<std::string>& names) {
  std::unordered_set<std::string> given;
  std::unordered_set<std::string> twice;
  for (const std::string& name : names) {
    if (!name.empty() && !given.insert(name).second) twice.insert(name);
  }
  return twice;
}

std::unordered_map<std::int64_t, std::string> FindUnchanged(
    SourceReader& source, const Header& header, const std::vector<std::string>& names,
    const std::unordered_set<std::string>& candidates,
    const std::unordered_map<std::string, Entry>& last, platform::PictureFolder& folder) {
  std::vector<char> unchanged(names.size(), 0);
  platform::OnThreads(names.size(), source.Threads(), [&](std::size_t k) {
    if (names[k].empty() || !candidates.contains(names[k])) return;
    const auto found = last.find(names[k]);
    if (found == last.end()) return;
    const Entry& before = found->second;
    if (before.digests.data.empty() || before.digests.file.empty() || !before.bytes) return;
    const std::optional<std::uint64_t> standing = folder.SizeOf(names[k]);
    if (standing != before.bytes) return;
    const PictureRecord record = RecordOf(source, header, static_cast<std::int64_t>(k));
    platform::ByteBuffer chunk = platform::ByteBuffer::ForOverwrite(
        std::min<std::size_t>(kDigestBytes, static_cast<std::size_t>(record.dataLength)));
    const auto start = static_cast<std::uint64_t>(record.dataStart);
    const auto length = static_cast<std::uint64_t>(record.dataLength);
    const std::optional<std::string> data =
        source.Whole() ? platform::Sha256Text(source.Bytes().subspan(start, length))
                       : DigestApart(source, start, length, chunk);
    if (data != before.digests.data) return;
    const std::optional<std::vector<std::uint8_t>> file =
        folder.ReadExisting(names[k], *before.bytes);
    if (file && file->size() == *before.bytes &&
        platform::Sha256Text(*file) == before.digests.file) {
      unchanged[k] = 1;
    }
  });
  std::unordered_map<std::int64_t, std::string> found;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (unchanged[k] != 0) found.emplace(static_cast<std::int64_t>(k), names[k]);
  }
  return found;
}

std::vector<SourceRange> NeededRanges(
    const SourceReader& source, const Header& header, std::int64_t total,
    const std::unordered_map<std::int64_t, std::string>& unchanged) {
  std::vector<SourceRange> needed;
  for (std::int64_t k = 0; k < total; ++k) {
    const PictureRecord record = RecordOf(source, header, k);
    if (!record.holdsPicture) continue;
    const auto start = static_cast<std::uint64_t>(record.dataStart);
    // The bytes that tell its width and kind are read of every entry, its data of those that
    // are made.
    needed.push_back({static_cast<std::uint64_t>(record.dataStart + layout::kWidth), 1});
    needed.push_back(
        {start, unchanged.contains(k) ? 1 : static_cast<std::uint64_t>(record.dataLength)});
  }
  return needed;
}

}  // namespace kelvane::extract
