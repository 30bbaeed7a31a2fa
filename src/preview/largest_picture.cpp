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
#include "output/inflater.h"
#include "output/picture_output.h"
#include "platform/byte_budget.h"
#include "platform/byte_buffer.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "preview/messages.h"

namespace kelvane::preview {
namespace {

// Reads from `file` at `at` into `bytes` until they are full or the file ends: how many.
std::size_t ReadUpTo(platform::InputFile& file, std::uint64_t at, std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::string reason;
    const std::optional<std::size_t> n = file.ReadAt(at + got, bytes.subspan(got), reason);
    if (!n) throw platform::Exception(platform::FormatText(kCannotRead, {reason}));
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

// The file's bytes in a block of its size, read only where asked: the rest stays zero (and
// costs no memory until it is touched).
class SparseSource {
 public:
  explicit SparseSource(platform::InputFile& file) : file_(file) {
    if (file.Size() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      throw platform::Exception(platform::FormatText(kTooLarge, {std::to_string(file.Size())}));
    }
    bytes_ = platform::ByteBuffer(static_cast<std::size_t>(file.Size()));
  }

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  // Reads the bytes from `at` up to `end` (both clamped to the file).
  void Read(std::int64_t at, std::int64_t end) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    at = std::clamp<std::int64_t>(at, 0, size);
    end = std::clamp<std::int64_t>(end, at, size);
    const auto length = static_cast<std::size_t>(end - at);
    if (ReadUpTo(file_, static_cast<std::uint64_t>(at), {bytes_.data() + at, length}) < length) {
      throw platform::Exception(platform::FormatText(kCannotRead, {"it ended early"}));
    }
  }

 private:
  platform::InputFile& file_;
  platform::ByteBuffer bytes_;
};

// Finds the marker as a forward scan of the whole file would, reading it a piece at a time
// into a buffer of its own (the container's bytes before the marker are never kept), and reads
// the header after it.
extract::ContainerHeader ReadHeader(platform::InputFile& file, SparseSource& source) {
  constexpr std::int64_t kPiece = std::int64_t{1} << 20;
  constexpr std::int64_t kOverlap = 13;  // a marker that begins in one piece and ends in the next
  const auto size = static_cast<std::int64_t>(source.Bytes().size());
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(kPiece + kOverlap));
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
  source.Read(std::int64_t{*marker} - 12, std::int64_t{*marker} + 64);
  return extract::ReadContainerHeaderAt(source.Bytes(), *marker);
}

// Up to this many records, each one's width and first byte are read on their own.
constexpr std::size_t kRecordsReadOneByOne = 4096;

struct Candidate {
  std::int32_t index;
  std::uint8_t width;
  std::int32_t length;
};

// Every picture of the directory that is not unknown, the widest first (then the longest, then
// the first).
std::vector<Candidate> Candidates(const extract::ContainerHeader& header, SparseSource& source) {
  const std::int64_t count = extract::CheckDirectory(header, source.Bytes());
  source.Read(header.offset, std::int64_t{header.offset} + 3 * (count + 1));
  // The width and first byte of each record: read one by one, or, for a directory of many
  // records, as one piece from the first to the last. Entries of 24 bits keep that piece within
  // 16 MiB of picbase, however many records there are.
  std::vector<std::int32_t> holding;
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t last = 0;
  for (std::int64_t k = 0; k < count; ++k) {
    const auto index = static_cast<std::int32_t>(k);
    const extract::PictureRecord record = extract::ReadPictureRecord(header, source.Bytes(), index);
    if (!record.holdsPicture) continue;
    holding.push_back(index);
    first = std::min<std::int64_t>(first, std::int64_t{record.dataStart} - 11);
    last = std::max<std::int64_t>(last, std::int64_t{record.dataStart} + 1);
  }
  const bool inOnePiece = holding.size() > kRecordsReadOneByOne;
  if (inOnePiece && !holding.empty()) source.Read(first, last);
  std::vector<Candidate> candidates;
  for (const std::int32_t index : holding) {
    extract::PictureRecord record = extract::ReadPictureRecord(header, source.Bytes(), index);
    if (!inOnePiece) {
      source.Read(std::int64_t{record.dataStart} - 11, std::int64_t{record.dataStart} + 1);
      record = extract::ReadPictureRecord(header, source.Bytes(), index);
    }
    if (record.picture.kind == output::PictureKind::Unknown) continue;
    candidates.push_back({index, record.picture.width, record.dataLength});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return std::tie(a.width, a.length) > std::tie(b.width, b.length);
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
    throw platform::Exception(std::string(kNoPicture));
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
  if (!size) throw platform::Exception(std::string(kNoPicture));
  const std::uint64_t bytes = std::uint64_t{4} * size->width * size->height;
  budget.Charge(bytes);  // before libpng is asked for the memory
  return pack::DecodePng(picture.data);
}

}  // namespace

pack::RgbaImage LargestPicture(platform::InputFile& file, std::uint64_t budget) {
  SparseSource source(file);
  const extract::ContainerHeader header = ReadHeader(file, source);
  const std::vector<Candidate> candidates = Candidates(header, source);
  platform::ByteBudget spent(budget, platform::ByteBudget::Kind::Inflated);
  const std::size_t tried = std::min<std::size_t>(candidates.size(), kPicturesTried);
  for (std::size_t i = 0; i < tried; ++i) {
    const extract::PictureRecord record =
        extract::ReadPictureRecord(header, source.Bytes(), candidates[i].index);
    source.Read(record.dataStart, std::int64_t{record.dataStart} + record.dataLength);
    try {
      return record.picture.kind == output::PictureKind::PixelBlock
                 ? PixelsOfBlock(record.picture, spent)
                 : PixelsOfPng(record.picture, spent);
    } catch (const platform::EOutOfMemory&) {
      throw;
    } catch (const platform::Exception&) {
      // A damaged picture, or one past the budget: the next one may do.
    }
  }
  throw platform::Exception(std::string(kNoPicture));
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
