#include "pack/packer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "extract/container.h"
#include "extract/picture_name.h"
#include "extract/words.h"
#include "output/picture_output.h"
#include "pack/errors.h"
#include "pack/messages.h"
#include "pack/png_decoder.h"
#include "platform/text.h"

namespace kelvane::pack {
namespace {

using platform::FormatText;
using Bytes = std::vector<std::uint8_t>;

// The most bytes a directory's 24-bit entries can reach from the picture base.
constexpr std::int64_t kMaxArea = 0xFFFFFF;
constexpr std::int64_t kMaxContainer = 0x7FFFFFFF;

// One directory entry of the original, and what its file (if any) makes of it.
struct Entry {
  std::int64_t index = 0;
  extract::PictureRecord record;
  std::int64_t begin = 0;  // the record's first byte in the source
  std::int64_t end = 0;    // after its last
  const FolderFile* file = nullptr;
  bool changed = false;
  Bytes data;  // the new data bytes, when changed
};

[[noreturn]] void Refuse(std::string_view file, const std::string& why) {
  throw EPackError(FormatText(kFileRefused, {file, why}));
}

[[noreturn]] void Refuse(const std::string& why) {
  throw EPackError(why);
}

Bytes Deflate(std::span<const std::uint8_t> bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) {
    throw platform::EOutOfMemory();
  }
  out.resize(length);
  return out;
}

// The pixels of a BGRA block's first `rows` rows, as RGBA.
bool SamePixels(std::span<const std::uint8_t> bgra, const RgbaImage& image) {
  const std::size_t count = std::size_t{image.width} * image.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* b = bgra.data() + 4 * i;
    const std::uint8_t* r = image.pixels.data() + 4 * i;
    if (b[0] != r[2] || b[1] != r[1] || b[2] != r[0] || b[3] != r[3]) return false;
  }
  return true;
}

// The pixels of a file that replaces a pixel block: its rows as blue, green, red, alpha, then the
// old block's bytes past its last whole row; the new data is their stream, then the bytes that
// followed the old stream in the record. Checked as the extraction makes it into its file.
Bytes NewBlockData(const Entry& entry, const platform::ByteBuffer& old, std::int64_t consumed,
                   const RgbaImage& image) {
  const std::size_t rows = std::size_t{4} * image.width * image.height;
  Bytes inflated(old.data(), old.data() + old.size());
  std::copy_n(image.pixels.begin(), rows, inflated.begin());
  output::SwapBlueAndRed(std::span(inflated).first(rows));
  Bytes data = Deflate(inflated);
  const auto tail = entry.record.picture.data.subspan(static_cast<std::size_t>(consumed));
  data.insert(data.end(), tail.begin(), tail.end());
  // The extraction's own way from these bytes to a file, and back to the pixels.
  const Bytes png = output::EncodePictureInMemory(
                        {output::PictureKind::PixelBlock, data, entry.record.picture.width})
                        .bytes;
  if (png.empty()) throw EPackError(FormatText(kDiffersEntry, {std::to_string(entry.index)}));
  if (DecodePng(png).pixels != image.pixels ||
      output::InflateBlock(data, 0).size() != inflated.size()) {
    throw EPackError(
        FormatText(kVerifyFailed, {FormatText(kDiffersEntry, {std::to_string(entry.index)})}));
  }
  return data;
}

// What the file of `entry` makes of it: unchanged, or the new data of its kind. Throws
// EPackError saying why it cannot be (the caller names the file).
void Examine(Entry& entry) {
  const Bytes bytes = entry.file->read();
  const output::Picture& picture = entry.record.picture;
  const auto same = [&] {
    return bytes.size() == picture.data.size() &&
           std::equal(bytes.begin(), bytes.end(), picture.data.begin());
  };
  switch (picture.kind) {
    case output::PictureKind::Unknown:
      if (same()) return;
      if (bytes.size() <= 10) Refuse(FormatText(kTooShortToHold, {std::to_string(bytes.size())}));
      if (extract::KindOf(bytes[0]) != output::PictureKind::Unknown) {
        Refuse(std::string(kWouldBecomeKind));
      }
      break;
    case output::PictureKind::StoredPng: {
      if (same()) return;
      const std::optional<ImageSize> size = PngSize(picture.data);
      if (!size) Refuse(std::string(kNoOriginalSize));
      DecodePng(bytes, size);
      break;
    }
    case output::PictureKind::PixelBlock: {
      std::int64_t consumed = 0;
      platform::ByteBuffer old;
      try {
        old = output::InflateBlock(picture.data, 0, {}, &consumed);
      } catch (const platform::EOutOfMemory&) {
        throw;
      } catch (const platform::Exception& e) {
        Refuse(FormatText(kOriginalDamaged, {e.Reason().empty() ? e.Message() : e.Reason()}));
      }
      const std::uint32_t width = picture.width;
      const std::uint64_t height = width == 0 ? 0 : old.size() / 4 / width;
      if (height == 0 || old.size() <= 1) Refuse(std::string(kNoPictureToReplace));
      const RgbaImage image =
          DecodePng(bytes, ImageSize{width, static_cast<std::uint32_t>(height)});
      if (SamePixels(old, image)) return;
      entry.data = NewBlockData(entry, old, consumed, image);
      entry.changed = true;
      return;
    }
  }
  entry.data = bytes;
  entry.changed = true;
}

// Examines every entry with a file on `jobs` threads. The error that wins is the first in
// directory order, whatever the threads did.
void ExamineAll(std::vector<Entry*>& work, unsigned jobs, const std::stop_token& stop) {
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::exception_ptr> errors(work.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstFailed{work.size()};
  const auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < work.size();) {
      if (i > firstFailed.load() || stop.stop_requested()) continue;
      try {
        try {
          Examine(*work[i]);
        } catch (const EPackError& e) {
          Refuse(work[i]->file->name, e.Message());
        }
      } catch (...) {
        errors[i] = std::current_exception();
        std::size_t seen = firstFailed.load();
        while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < std::min<std::size_t>(jobs, work.size()); ++t) {
      try {
        threads.emplace_back(run);
      } catch (const std::system_error&) {
        break;  // fewer threads: this one does the rest
      }
    }
    run();
  }
  if (stop.stop_requested()) throw platform::ECancelled();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

void PutEntry(platform::ByteBuffer& bytes, std::int64_t at, std::int64_t value) {
  for (int i = 0; i < 3; ++i) {
    bytes[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

void PutInt32(platform::ByteBuffer& bytes, std::int64_t at, std::int64_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<std::size_t>(at + i)] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
  }
}

[[noreturn]] void Differs(const std::string& what) {
  throw EPackError(FormatText(kVerifyFailed, {what}));
}

// Reads `made` back with the extraction's reader: the header as it was (but for the delta of a
// moved area), every entry of the same kind and width with the bytes meant for it, and every
// byte outside the directory and the old picture area (and the delta) as in `original`.
void Verify(std::span<const std::uint8_t> original, const extract::ContainerHeader& header,
            const std::vector<Entry>& entries, std::span<const std::uint8_t> made,
            std::int64_t delta, std::int64_t areaBegin, std::int64_t areaEnd) {
  const extract::ContainerHeader read = extract::ReadContainerHeader(made);
  if (read.marker != header.marker || read.base != header.base || read.size != header.size ||
      read.pheader != header.pheader || read.delta != delta || read.offset != header.offset) {
    Differs(std::string(kDiffersHeader));
  }
  extract::CheckDirectory(read, made);
  for (const Entry& entry : entries) {
    const extract::PictureRecord got =
        extract::ReadPictureRecord(read, made, static_cast<std::int32_t>(entry.index));
    const extract::PictureRecord& was = entry.record;
    const std::span<const std::uint8_t> meant =
        entry.changed ? std::span<const std::uint8_t>(entry.data) : was.picture.data;
    const bool same =
        got.holdsPicture == was.holdsPicture &&
        (was.holdsPicture
             ? got.picture.kind == was.picture.kind && got.picture.width == was.picture.width &&
                   std::equal(got.picture.data.begin(), got.picture.data.end(), meant.begin(),
                              meant.end())
             : got.dataLength == was.dataLength);
    if (!same) Differs(FormatText(kDiffersEntry, {std::to_string(entry.index)}));
  }
  // The spans that may differ, in order; every byte between them is compared.
  const std::int64_t directoryEnd =
      header.offset + 3 * (static_cast<std::int64_t>(entries.size()) + 1);
  std::vector<std::pair<std::int64_t, std::int64_t>> apart{
      {header.offset, directoryEnd},
      {areaBegin, areaEnd},
      {header.marker + 56, header.marker + 60}};
  std::sort(apart.begin(), apart.end());
  apart.emplace_back(static_cast<std::int64_t>(original.size()),
                     static_cast<std::int64_t>(original.size()));
  std::int64_t from = 0;
  for (const auto& [begin, end] : apart) {
    if (begin > from) {
      const auto stop = original.begin() + begin;
      const auto [was, got] = std::mismatch(original.begin() + from, stop, made.begin() + from);
      if (was != stop)
        Differs(FormatText(kDiffersOutside, {std::to_string(was - original.begin())}));
    }
    from = std::max(from, end);
  }
}

}  // namespace

Packed Pack(std::span<const std::uint8_t> original, std::span<const FolderFile> files,
            unsigned jobs, std::stop_token stop) {
  const extract::ContainerHeader header = extract::ReadContainerHeader(original);
  const std::int64_t pictures = extract::CheckDirectory(header, original);
  Packed packed;
  PackReport& report = packed.report;
  report.entries = pictures;
  report.bytesBefore = report.bytesAfter = original.size();

  // The directory: its entries must run forwards, over an area inside the container and apart
  // from its header and the directory itself.
  std::vector<std::int64_t> offsets;
  for (std::int64_t k = 0; k <= pictures && pictures > 0; ++k) {
    offsets.push_back(extract::DirectoryEntry(header, original, k));
  }
  for (std::size_t k = 1; k < offsets.size(); ++k) {
    if (offsets[k] < offsets[k - 1]) {
      throw EPackError(FormatText(kEntriesOutOfOrder, {std::to_string(k - 1), std::to_string(k)}));
    }
  }
  const std::int64_t picbase = header.picbase;
  const std::int64_t areaBegin = offsets.empty() ? 0 : picbase + offsets.front();
  const std::int64_t areaEnd = offsets.empty() ? 0 : picbase + offsets.back();
  if (!offsets.empty()) {
    if (areaBegin < 0 || areaEnd > static_cast<std::int64_t>(original.size())) {
      throw EPackError(FormatText(kAreaOutside, {std::to_string(areaBegin), std::to_string(areaEnd),
                                                 std::to_string(original.size())}));
    }
    const std::int64_t headerBegin = header.marker - 12;
    const std::int64_t directoryEnd = header.offset + 3 * (pictures + 1);
    const auto overlaps = [&](std::int64_t begin, std::int64_t end) {
      return areaBegin < end && begin < areaEnd;
    };
    if (overlaps(headerBegin, header.marker + 60) || overlaps(header.offset, directoryEnd)) {
      throw EPackError(std::string(kAreaOverlapsHeader));
    }
  }
  report.areaBefore = report.areaAfter = static_cast<std::uint64_t>(areaEnd - areaBegin);

  std::vector<Entry> entries(static_cast<std::size_t>(pictures));
  std::map<std::uint64_t, std::size_t> byPlace;  // (data start, width) of a picture: its entry
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Entry& entry = entries[k];
    entry.index = static_cast<std::int64_t>(k);
    entry.record = extract::ReadPictureRecord(header, original, static_cast<std::int32_t>(k));
    entry.begin = picbase + offsets[k];
    entry.end = picbase + offsets[k + 1];
    if (!entry.record.holdsPicture) continue;
    ++report.pictures;
    byPlace[std::uint64_t{static_cast<std::uint32_t>(entry.record.dataStart)} << 8 |
            entry.record.picture.width] = k;
  }

  // The folder's files: a picture name stands for one entry, of its kind of file.
  std::vector<std::string> nameless;
  for (const FolderFile& file : files) {
    const std::optional<extract::NamedPicture> named = extract::ReadFileName(file.name);
    if (!named) {
      report.ignored.push_back(file.name);
      continue;
    }
    const auto found = byPlace.find(
        std::uint64_t{static_cast<std::uint32_t>(named->dataStart)} << 8 | named->width);
    if (found == byPlace.end() || named->png != (entries[found->second].record.picture.kind !=
                                                 output::PictureKind::Unknown)) {
      nameless.push_back(file.name);
      continue;
    }
    Entry& entry = entries[found->second];
    if (entry.file != nullptr) {
      throw EPackError(FormatText(kSameEntryTwice, {entry.file->name, file.name}));
    }
    entry.file = &file;
  }
  if (!nameless.empty()) {
    std::string names;
    for (const std::string& name : nameless) names += (names.empty() ? "" : ", ") + name;
    Refuse(names, std::string(kNoEntryOfThatName));
  }

  std::vector<Entry*> work;
  for (Entry& entry : entries) {
    if (entry.record.holdsPicture && entry.file == nullptr) ++report.missing;
    if (entry.file != nullptr) work.push_back(&entry);
  }
  ExamineAll(work, jobs, stop);

  // The new records, in directory order.
  std::int64_t newArea = 0;
  bool anyChanged = false;
  for (const Entry& entry : entries) {
    if (entry.changed) {
      anyChanged = true;
      report.changed.Count(entry.record.picture.kind);
      newArea += 12 + static_cast<std::int64_t>(entry.data.size());
    } else {
      if (entry.file != nullptr) ++report.unchanged;
      newArea += entry.end - entry.begin;
    }
  }
  if (!anyChanged) {
    packed.container = platform::ByteBuffer::ForOverwrite(original.size());
    std::copy(original.begin(), original.end(), packed.container.data());
    report.layout = Layout::Same;
    return packed;
  }

  const std::int64_t oldArea = areaEnd - areaBegin;
  const bool inPlace = newArea <= oldArea;
  report.layout = inPlace ? Layout::InPlace : Layout::Moved;
  report.areaAfter = static_cast<std::uint64_t>(newArea);
  std::int64_t newBase = picbase;        // the new picture base
  std::int64_t first = offsets.front();  // the new first entry
  std::int64_t delta = header.delta;
  std::int64_t size = static_cast<std::int64_t>(original.size());
  if (!inPlace) {
    newBase = size;
    first = 0;
    size += newArea;
    delta = newBase - (header.marker - 12);
    if (newArea > kMaxArea) {
      throw EPackError(FormatText(
          kAreaTooLarge, {platform::GroupedThousands(static_cast<std::uint64_t>(newArea))}));
    }
    if (size > kMaxContainer) {
      throw EPackError(FormatText(kContainerTooLarge,
                                  {platform::GroupedThousands(static_cast<std::uint64_t>(size))}));
    }
  }
  platform::ByteBuffer made(static_cast<std::size_t>(size));
  std::copy(original.begin(), original.end(), made.data());
  if (inPlace) std::fill(made.data() + areaBegin, made.data() + areaEnd, std::uint8_t{0});
  if (!inPlace) PutInt32(made, header.marker + 56, delta);
  std::int64_t at = first;
  for (const Entry& entry : entries) {
    PutEntry(made, header.offset + 3 * entry.index, at);
    std::uint8_t* out = made.data() + newBase + at;
    if (entry.changed) {
      std::copy(original.begin() + entry.begin, original.begin() + entry.begin + 12, out);
      std::copy(entry.data.begin(), entry.data.end(), out + 12);
      at += 12 + static_cast<std::int64_t>(entry.data.size());
    } else {
      std::copy(original.begin() + entry.begin, original.begin() + entry.end, out);
      at += entry.end - entry.begin;
    }
  }
  PutEntry(made, header.offset + 3 * pictures, at);
  Verify(original, header, entries, made, delta, areaBegin, areaEnd);
  report.bytesAfter = made.size();
  packed.container = std::move(made);
  return packed;
}

}  // namespace kelvane::pack
