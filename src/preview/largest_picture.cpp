#include "preview/largest_picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "extract/container.h"
#include "extract/messages.h"
#include "output/inflater.h"
#include "output/picture_output.h"
#include "platform/byte_budget.h"
#include "platform/byte_buffer.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "preview/messages.h"

namespace kelvane::preview {
namespace {

namespace layout = extract::layout;

// Reads from `file` at `at` into `bytes` until they are full or the file ends: how many.
std::size_t ReadUpTo(ByteSource& file, std::uint64_t at, std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::string reason;
    const std::optional<std::size_t> n = file.ReadAt(at + got, bytes.subspan(got), reason);
    if (!n)
      throw platform::Exception(Error::Code::NotFound, platform::FormatText(kCannotRead, {reason}));
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

// `length` bytes of `file` from `at`, which lie inside it, in a buffer of their own.
platform::ByteBuffer ReadPiece(ByteSource& file, std::int64_t at, std::int64_t length) {
  platform::ByteBuffer piece = platform::ByteBuffer::ForOverwrite(static_cast<std::size_t>(length));
  if (ReadUpTo(file, static_cast<std::uint64_t>(at), {piece.data(), piece.size()}) < piece.size()) {
    throw platform::Exception(Error::Code::NotFound,
                              platform::FormatText(kCannotRead, {"it ended early"}));
  }
  return piece;
}

// Finds the marker as a forward scan of the whole file would, reading it a piece at a time
// into a buffer of its own (the container's bytes before the marker are never kept), and reads
// the header after it.
Header ReadHeader(ByteSource& file) {
  constexpr std::int64_t kPiece = std::int64_t{1} << 20;
  constexpr std::int64_t kOverlap = 13;  // a marker that begins in one piece and ends in the next
  const auto size = static_cast<std::int64_t>(file.Size());
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(size, kPiece + kOverlap)));
  std::optional<std::int32_t> marker;
  // `from`: where piece[0] lies; FindMarker takes no marker at a piece's first byte, which the
  // piece before has looked at already (or which is the file's first).
  for (std::int64_t from = 0; !marker && from + kOverlap < size; from += kPiece) {
    const std::int64_t end = std::min(size, from + kPiece + kOverlap);
    const std::size_t got = ReadUpTo(file, static_cast<std::uint64_t>(from),
                                     std::span(piece).first(static_cast<std::size_t>(end - from)));
    if (const auto found = extract::FindMarker(std::span(piece).first(got))) {
      marker = static_cast<std::int32_t>(from + *found);
    }
  }
  if (!marker) return extract::ReadContainerHeader({});  // throws: no marker
  const extract::HeaderFieldsPlace place = extract::HeaderFieldsOf(*marker, file.Size());
  return extract::ReadContainerHeaderFields(ReadPiece(file, place.from, place.length), *marker,
                                            file.Size());
}

// Up to this many records, each one's width and first byte are read on their own.
constexpr std::int64_t kRecordsReadOneByOne = 4096;
// Directory entries read at a time.
constexpr std::int64_t kEntriesAPiece = std::int64_t{1} << 16;

struct Candidate {
  std::int32_t index;
  std::uint8_t width;
  std::int32_t length;
  std::int32_t dataStart;
  Kind kind;
};

// Which of two candidates is shown first: the wider, then the longer, then the earlier.
bool Before(const Candidate& a, const Candidate& b) {
  return std::tie(a.width, a.length, b.index) > std::tie(b.width, b.length, a.index);
}

// Calls `each(index, record)` for every record of the directory, its entries read a piece at a
// time.
template <typename Each>
void ForEachRecord(ByteSource& file, const Header& header, std::int64_t count, const Each& each) {
  for (std::int64_t first = 0; first < count; first += kEntriesAPiece) {
    const std::int64_t records = std::min(kEntriesAPiece, count - first);
    const platform::ByteBuffer entries =
        ReadPiece(file, std::int64_t{header.offset} + layout::kEntryBytes * first,
                  layout::kEntryBytes * (records + 1));
    const auto entry = [&](std::int64_t k) {
      const std::uint8_t* at = entries.data() + layout::kEntryBytes * k;
      return static_cast<std::int32_t>(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                       std::uint32_t{at[2]} << 16);
    };
    for (std::int64_t k = 0; k < records; ++k) {
      each(static_cast<std::int32_t>(first + k),
           extract::RecordBetween(header, entry(k), entry(k + 1), file.Size()));
    }
  }
}

// The kPicturesTried pictures of the directory that are shown first, of those that are not
// unknown, in that order.
std::vector<Candidate> Candidates(ByteSource& file, const Header& header) {
  const std::int64_t count = extract::CheckDirectory(header, file.Size());
  // The width and first byte of each record: read one by one, or, for a directory of many
  // records, as one piece from the first to the last. Entries of 24 bits keep that piece within
  // 16 MiB of picbase, however many records there are.
  std::int64_t holding = 0;
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t last = 0;
  ForEachRecord(file, header, count, [&](std::int32_t, const extract::PictureRecord& record) {
    if (!record.holdsPicture) return;
    ++holding;
    first = std::min<std::int64_t>(first, std::int64_t{record.dataStart} + layout::kWidth);
    last = std::max<std::int64_t>(last, std::int64_t{record.dataStart} + 1);
  });
  const bool inOnePiece = holding > kRecordsReadOneByOne;
  const platform::ByteBuffer piece =
      inOnePiece ? ReadPiece(file, first, last - first) : platform::ByteBuffer();
  std::vector<Candidate> candidates;
  ForEachRecord(file, header, count, [&](std::int32_t index, const extract::PictureRecord& record) {
    if (!record.holdsPicture) return;
    std::uint8_t width = 0;
    std::uint8_t kindByte = 0;
    if (inOnePiece) {
      width = piece[static_cast<std::size_t>(record.dataStart + layout::kWidth - first)];
      kindByte = piece[static_cast<std::size_t>(record.dataStart - first)];
    } else {
      // From the width's byte to the data's first byte, which tells the kind.
      const platform::ByteBuffer ends =
          ReadPiece(file, std::int64_t{record.dataStart} + layout::kWidth, 1 - layout::kWidth);
      width = ends[0];
      kindByte = ends[static_cast<std::size_t>(-layout::kWidth)];
    }
    const Kind kind = extract::KindOf(kindByte);
    if (kind == Kind::Unknown) return;
    const Candidate candidate{index, width, record.dataLength, record.dataStart, kind};
    if (candidates.size() == static_cast<std::size_t>(kPicturesTried) &&
        !Before(candidate, candidates.back())) {
      return;
    }
    candidates.insert(std::upper_bound(candidates.begin(), candidates.end(), candidate, Before),
                      candidate);
    if (candidates.size() > static_cast<std::size_t>(kPicturesTried)) candidates.pop_back();
  });
  return candidates;
}

pack::RgbaImage PixelsOfBlock(const output::Picture& picture, platform::ByteBudget& budget) {
  output::InflateLimits limits;
  limits.budget = &budget;
  platform::ByteBuffer block = output::InflateBlock(picture.data, 0, limits);
  budget.Charge(block.size());
  const std::size_t rowBytes = std::size_t{4} * picture.width;
  if (rowBytes == 0 || block.size() < rowBytes) {
    throw platform::Exception(Error::Code::Layout, std::string(kNoPicture));
  }
  pack::RgbaImage image;
  image.width = picture.width;
  image.height = static_cast<std::uint32_t>(block.size() / rowBytes);
  image.pixels.assign(block.data(), block.data() + rowBytes * image.height);
  output::SwapBlueAndRed(image.pixels);
  return image;
}

pack::RgbaImage PixelsOfPng(const output::Picture& picture, platform::ByteBudget& budget) {
  const std::optional<pack::ImageSize> size = pack::PngSize(picture.data);
  if (!size) throw platform::Exception(Error::Code::Layout, std::string(kNoPicture));
  return pack::DecodePng(picture.data, std::nullopt, {.budget = &budget, .stop = {}});
}

}  // namespace

bool MarkerNearStart(ByteSource& file) {
  const auto looked = static_cast<std::size_t>(
      std::min<std::uint64_t>(file.Size(), kMarkerLooked + extract::kMarker.size()));
  std::vector<std::uint8_t> start(looked);
  start.resize(ReadUpTo(file, 0, start));
  // A header needs the bytes of its first fields before the marker.
  const std::optional<std::int32_t> marker = extract::FindMarker(start);
  return marker && *marker >= extract::kFieldsBefore &&
         static_cast<std::uint64_t>(*marker) <= kMarkerLooked;
}

pack::RgbaImage LargestPicture(ByteSource& file, std::uint64_t budget) {
  if (file.Size() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw platform::Exception(Error::Code::Layout,
                              platform::FormatText(kTooLarge, {std::to_string(file.Size())}));
  }
  const Header header = ReadHeader(file);
  const std::vector<Candidate> candidates = Candidates(file, header);
  platform::ByteBudget spent(budget, platform::ByteBudget::Kind::Inflated);
  for (const Candidate& candidate : candidates) {
    try {
      const platform::ByteBuffer data = ReadPiece(file, candidate.dataStart, candidate.length);
      const output::Picture picture{candidate.kind, data, candidate.width};
      return candidate.kind == Kind::PixelBlock ? PixelsOfBlock(picture, spent)
                                                : PixelsOfPng(picture, spent);
    } catch (const platform::EOutOfMemory&) {
      throw;
    } catch (const platform::Exception&) {
      // A damaged picture, or one past the budget: the next one may do.
    }
  }
  throw platform::Exception(Error::Code::Layout, std::string(kNoPicture));
}

pack::RgbaImage FitInto(const pack::RgbaImage& image, std::uint32_t size) {
  const std::uint32_t longest = std::max(image.width, image.height);
  if (longest == 0 || size == 0) return {};
  const double scale = static_cast<double>(size) / longest;
  pack::RgbaImage fitted;
  fitted.width =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.width * scale)));
  fitted.height =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.height * scale)));
  fitted.pixels.resize(std::size_t{4} * fitted.width * fitted.height);
  // The source pixels [x0, x1) x [y0, y1) that output pixel (x, y) covers: one when enlarging.
  const bool enlarging = size >= longest;
  const auto span = [enlarging](std::uint32_t i, std::uint32_t from, std::uint32_t to) {
    const auto first = static_cast<std::uint32_t>(std::uint64_t{i} * from / to);
    const auto last = static_cast<std::uint32_t>((std::uint64_t{i + 1} * from + to - 1) / to);
    return std::pair{first, enlarging ? first + 1 : std::max(last, first + 1)};
  };
  for (std::uint32_t y = 0; y < fitted.height; ++y) {
    const auto [y0, y1] = span(y, image.height, fitted.height);
    for (std::uint32_t x = 0; x < fitted.width; ++x) {
      const auto [x0, x1] = span(x, image.width, fitted.width);
      std::uint8_t* out = &fitted.pixels[(std::size_t{y} * fitted.width + x) * 4];
      if (x1 - x0 == 1 && y1 - y0 == 1) {
        std::copy_n(&image.pixels[(std::size_t{y0} * image.width + x0) * 4], 4, out);
        continue;
      }
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &image.pixels[(std::size_t{sy} * image.width + sx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{p[c]} * p[3];
          sum[3] += p[3];
        }
      }
      const std::uint64_t area = std::uint64_t{x1 - x0} * (y1 - y0);
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>(sum[3] == 0 ? 0 : (sum[c] + sum[3] / 2) / sum[3]);
      }
      out[3] = static_cast<std::uint8_t>((sum[3] + area / 2) / area);
    }
  }
  return fitted;
}

}  // namespace kelvane::preview
