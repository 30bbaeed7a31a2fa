/*
 * Works out which bytes of a source must come into memory, walking directory entries 0 to total -
 * 1 and passing over those that hold no picture. The functions that list ranges need only the
 * directory in the buffer; NamesGivenTwice and FindUnchanged also need the head bytes that
 * HeadRanges lists, since file names come from them. The result of FindUnchanged goes into
 * NeededRanges, which then lists one data byte for those pictures. The reader's buffer is the
 * shared state, and only ReadPictures fills it here.
 */
#include "extract/unchanged_pictures.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "extract/picture_name.h"
#include "extract/reports.h"
#include "platform/byte_buffer.h"
#include "platform/digest.h"
#include "platform/exceptions.h"
#include "platform/pieces.h"

namespace kelvane::extract {
namespace {

// What a picture's data is digested by at a time, read apart from the buffer.
constexpr std::size_t kDigestBytes = std::size_t{1} << 20;

// Entry k + 1 bounds picture k. This looks at directory entries and the source's size alone, so it
// works before any head is read, where ReadPictureRecord would not.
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
  // `done` may step past `size` on the last piece, which ends the loop: 2.5 MiB with a 1 MiB chunk
  // is read as 1, 1 and 0.5 MiB. `chunk` must not be empty unless `size` is 0, or the loop would
  // not advance.
  for (std::uint64_t done = 0; done < size; done += chunk.size()) {
    const std::span<std::uint8_t> bytes(
        chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done)));
    if (!source.ReadApart(at + done, bytes)) return std::nullopt;
    digest.Update(bytes);
  }
  return platform::HexText(digest.Finish());
}

}  // namespace

std::vector<SourceRange> HeadRanges(const SourceReader& source, const Header& header,
                                    std::int64_t total) {
  std::vector<SourceRange> heads;
  for (std::int64_t k = 0; k < total; ++k) {
    const PictureRecord record = RecordOf(source, header, k);
    if (!record.holdsPicture) continue;
    // The width lies before the data, the kind is its first byte.
    heads.push_back({static_cast<std::uint64_t>(record.dataStart + layout::kWidth), 1});
    heads.push_back({static_cast<std::uint64_t>(record.dataStart), 1});
  }
  return heads;
}

std::unordered_set<std::string> NamesGivenTwice(const SourceReader& source, const Header& header,
                                                std::int64_t total) {
  std::unordered_set<std::string> given;
  std::unordered_set<std::string> twice;
  for (std::int64_t k = 0; k < total; ++k) {
    const PictureRecord record =
        ReadPictureRecord(header, source.Bytes(), static_cast<std::int32_t>(k));
    if (!record.holdsPicture) continue;
    std::string name = FileNameOf(record);
    // insert copies the name, so it can still be moved when it was there already. A third entry of
    // the same name changes nothing.
    if (!given.insert(name).second) twice.insert(std::move(name));
  }
  return twice;
}

std::unordered_map<std::int64_t, std::string> FindUnchanged(SourceReader& source,
                                                            const Header& header,
                                                            std::int64_t total,
                                                            const UnchangedSearch& search) {
  std::mutex mutex;
  std::unordered_map<std::int64_t, std::string> unchanged;
  // Runs on several threads at once: the callback only reads the shared maps and the buffer, and
  // each call has a chunk of its own.
  platform::OnThreads(static_cast<std::size_t>(total), search.threads, [&](std::size_t k) {
    if (search.stop.stop_requested()) throw platform::ECancelled();
    const PictureRecord record =
        ReadPictureRecord(header, source.Bytes(), static_cast<std::int32_t>(k));
    if (!record.holdsPicture) return;
    std::string name = FileNameOf(record);
    if (!search.candidates->contains(name)) return;
    const auto found = search.last->find(name);
    if (found == search.last->end()) return;
    const Entry& before = found->second;
    if (before.digests.data.empty() || before.digests.file.empty() || !before.bytes) return;
    // The cheap tests come first: a file whose size differs is ruled out before any picture data
    // is read or digested.
    if (search.folder->SizeOf(name) != before.bytes) return;
    const auto start = static_cast<std::uint64_t>(record.dataStart);
    const auto length = static_cast<std::uint64_t>(record.dataLength);
    std::optional<std::string> data;
    if (source.Whole()) {
      data = platform::Sha256Text(source.Bytes().subspan(start, length));
    } else {
      platform::ByteBuffer chunk =
          platform::ByteBuffer::ForOverwrite(std::min<std::size_t>(kDigestBytes, length));
      data = DigestApart(source, start, length, chunk);
    }
    // An empty `data`, from a file that came up short, compares unequal to every string, so the
    // picture is made again.
    if (data != before.digests.data) return;
    const std::optional<std::vector<std::uint8_t>> file =
        search.folder->ReadExisting(name, *before.bytes);
    if (file && file->size() == *before.bytes &&
        platform::Sha256Text(*file) == before.digests.file) {
      // Held only for the insertion, so that digests are computed side by side.
      const std::lock_guard lock(mutex);
      unchanged.emplace(static_cast<std::int64_t>(k), std::move(name));
    }
  });
  return unchanged;
}

std::optional<std::vector<SourceRange>> PictureRanges(const SourceReader& source,
                                                      const Header& header, std::int64_t total) {
  // A SourceRange takes 16 bytes, so the limit is one range for each 1024 bytes of source: 65536
  // for 64 MiB. Sources under 1 MiB get 1024.
  const std::size_t most =
      std::max<std::size_t>(source.Bytes().size() / 64 / sizeof(SourceRange), 1024);
  std::vector<SourceRange> ranges;
  for (std::int64_t k = 0; k < total; ++k) {
    const PictureRecord record = RecordOf(source, header, k);
    if (!record.holdsPicture) continue;
    const auto from = static_cast<std::uint64_t>(record.dataStart + layout::kWidth);
    const auto to = static_cast<std::uint64_t>(record.dataStart) +
                    static_cast<std::uint64_t>(record.dataLength);
    if (!ranges.empty()) {
      SourceRange& last = ranges.back();
      // Compares with the last range only, so records out of directory order can stay apart or
      // overlap. With [100, 200) last, a record from 200 to 260 meets it and gives [100, 260). The
      // second test keeps a record that ends before the last range from being joined to it.
      if (from <= last.at + last.size && to >= last.at) {
        const std::uint64_t end = std::max(last.at + last.size, to);
        last.at = std::min(last.at, from);
        last.size = end - last.at;
        continue;
      }
    }
    // Tested after merging, so a directory of any length passes while its records meet.
    if (ranges.size() == most) return std::nullopt;
    ranges.push_back({from, to - from});
  }
  return ranges;
}

void ReadPictures(SourceReader& source, const Header& header, std::int64_t total) {
  if (std::optional<std::vector<SourceRange>> pictures = PictureRanges(source, header, total)) {
    source.ReadOnly(std::move(*pictures));
  } else {
    source.ReadAll();
  }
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
    // One byte keeps the kind readable for an unchanged picture. If another entry that is made
    // shares its data, that entry's range still brings it in.
    needed.push_back(
        {start, unchanged.contains(k) ? 1 : static_cast<std::uint64_t>(record.dataLength)});
  }
  return needed;
}

}  // namespace kelvane::extract
