/*
 * Builds sample pictures, small PNG files and whole containers in memory, with their random parts
 * drawn from a seed so that equal arguments give equal bytes. The picture makers return a
 * SamplePicture, which BuildContainer lays out one after another; BuildWithEntries instead takes a
 * raw picture area and any directory entries, which is how repeated and overlapping records are
 * made. Both call StartContainer, append the picture area and end with FinishContainer, and keep
 * the picture positions in the Container beside its bytes. The broken shapes damage such
 * containers or their pictures and are looked up by name in one table.
 */
#include "support/container_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>

#include "output/picture_output.h"
#include "platform/stream.h"

namespace kelvane::samples {
namespace {

constexpr char kMarker[] = "ICON_16BIT_V2";
// The array also holds the terminating zero, which must not go into the container, so the length
// is kept apart: 13 characters of 14.
constexpr std::size_t kMarkerLength = 13;

// Takes the generator by reference, one draw per byte, so successive calls continue one sequence.
// Adding, dropping or reordering calls changes all the filler that follows for the same seed.
std::vector<std::uint8_t> Filler(std::mt19937& random, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // Lower-case letters and digits: never the marker, never a picture's first byte by chance.
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>("abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36]);
  return bytes;
}

// Little-endian, in place: the four bytes at `at` must exist already. Going through unsigned keeps
// the bit pattern of a negative value, so -1 becomes FF FF FF FF.
void PutInt32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Directory entries have three bytes, low byte first: 0x012345 is stored as 45 23 01. The top
// eight bits are dropped silently; FinishContainer checks the range before it calls this.
void PutEntry(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 3; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Deflates the pixels into one zlib stream and keeps a copy of them as what a reader should get
// back. A record stores the width in a single byte, so a block wider than 255 pixels would wrap.
SamplePicture CompressedPicture(const PixelBlock& pixels, int level, std::size_t trailing) {
  SamplePicture picture;
  picture.kind = PictureKind::Compressed;
  picture.width = static_cast<std::uint8_t>(pixels.width);
  // compressBound gives the worst-case size. compress2 reads `length` as the room available and
  // sets it to the bytes used, which the second resize cuts down to.
  uLongf length = compressBound(pixels.bgra.size());
  picture.data.resize(length);
  if (compress2(picture.data.data(), &length, pixels.bgra.data(), pixels.bgra.size(), level) !=
      Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  picture.data.resize(length);
  // Bytes after the end of the stream, A5 A4 A7 and so on, which belong to the record but not to
  // the zlib data.
  for (std::size_t i = 0; i < trailing; ++i)
    picture.data.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
  picture.pixels = pixels;
  return picture;
}

// Deflates `bytes` zeros piece by piece, so a huge inflated size never needs that much memory
// here. `pixels` stays empty: the result carries no expected picture.
SamplePicture ZerosPicture(std::uint64_t bytes, std::uint8_t width) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::vector<std::uint8_t> zeros(1 << 20, 0);
  SamplePicture picture;
  picture.kind = PictureKind::Compressed;
  picture.width = width;
  std::vector<std::uint8_t> out(1 << 16);
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    // At most 1 MiB goes in per turn. For 3 MiB the third piece brings `bytes` to 0, so that same
    // piece is already deflated with Z_FINISH; for 0 bytes the first turn finishes an empty
    // stream.
    const std::uint64_t piece = std::min<std::uint64_t>(bytes, zeros.size());
    bytes -= piece;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(piece);
    // A full output buffer means deflate may hold more, so it is called again with an empty one.
    // Once the input is used up the loop runs until Z_STREAM_END, which also ends the outer loop.
    // A call that finds nothing to do returns Z_BUF_ERROR, which does no harm: the next piece goes
    // on from there.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      result = deflate(&z, bytes == 0 ? Z_FINISH : Z_NO_FLUSH);
      picture.data.insert(picture.data.end(), out.data(), z.next_out);
    } while (z.avail_out == 0 || (bytes == 0 && result != Z_STREAM_END));
  }
  deflateEnd(&z);
  return picture;
}

// Encodes with the program's own PNG writer, so the stored bytes match what that writer gives for
// these pixels. A block the writer turns down raises an exception instead of giving a picture
// without data.
SamplePicture StoredPngPicture(const PixelBlock& pixels) {
  platform::MemoryStream stream;
  if (!output::WritePixelBlockAsPng(pixels.bgra, pixels.width, stream)) {
    throw std::invalid_argument("a stored PNG picture needs at least one pixel");
  }
  SamplePicture picture;
  picture.kind = PictureKind::StoredPng;
  picture.width = static_cast<std::uint8_t>(pixels.width);
  picture.data = stream.TakeBytes();
  picture.pixels = pixels;
  return picture;
}

SamplePicture UnknownPicture(std::vector<std::uint8_t> data, std::uint8_t width) {
  SamplePicture picture;
  picture.kind = PictureKind::Unknown;
  picture.width = width;
  picture.data = std::move(data);
  return picture;
}

namespace {

// PNG stores its numbers high byte first, unlike the container's fields. This one appends, where
// PutInt32 overwrites.
void PutBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// A chunk with its length and CRC: `type` and `data`.
void PutChunk(std::vector<std::uint8_t>& png, std::string_view type,
              const std::vector<std::uint8_t>& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  // The CRC of a PNG chunk covers the type and the data but not the length, so the start is noted
  // only after the length is written.
  const std::size_t from = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  PutBigEndian(png, static_cast<std::uint32_t>(
                        crc32(0, png.data() + from, static_cast<uInt>(png.size() - from))));
}

// The signature and a header of `width` x `height` 8-bit RGBA.
std::vector<std::uint8_t> PngStart(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  // Bit depth 8 and colour type 6 (RGBA), then zeros for compression, filter and interlace. With
  // the two sides that makes the 13 bytes WithChunkAfterHeader counts on.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  PutChunk(png, "IHDR", header);
  return png;
}

}  // namespace

// The chunk declares 0x7FFFFFFF bytes, the longest PNG allows, but only 100 follow and there is no
// CRC: a reader that believes the length runs past the end or reserves 2 GiB.
std::vector<std::uint8_t> PngWithLongChunk(std::string_view type) {
  std::vector<std::uint8_t> png = PngStart(16, 16);
  PutBigEndian(png, 0x7FFFFFFF);
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), 100, 'x');
  return png;
}

// The chunks and their CRCs are correct, but the image data is not. After the zlib header 78 9C,
// the first 1 opens a final stored block whose length, 0x0101, is not matched by its complement,
// so inflating fails at once whatever side the header declares.
std::vector<std::uint8_t> PngOfDeclaredSide(std::uint32_t side) {
  return PngOfImageData(side, side, {0x78, 0x9C, 1, 1, 1, 1, 1, 1, 1, 1});
}

std::vector<std::uint8_t> PngOfImageData(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& idat) {
  std::vector<std::uint8_t> png = PngStart(width, height);
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> WithChunkAfterHeader(std::vector<std::uint8_t> png, std::string_view type,
                                               const std::vector<std::uint8_t>& data) {
  // 33 bytes: the 12 are the length, type and CRC around the 13 bytes of header data. `png` must
  // begin with a signature and such a header, as PngStart writes them.
  constexpr std::size_t kAfterHeader = 8 + 12 + 13;  // the signature, and the header chunk
  std::vector<std::uint8_t> chunk;
  PutChunk(chunk, type, data);
  png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
  return png;
}

// Changes the bytes only. The fields of the Container, such as `pheader` and `delta`, keep the
// values it was built with.
void Container::SetInt32(std::size_t at, std::int32_t value) {
  PutInt32(bytes, at, value);
}

// Keeps the bytes and `entries` in step, but `dataStarts` still tells where the pictures were when
// the container was built.
void Container::SetEntry(std::size_t k, std::int32_t value) {
  PutEntry(bytes, static_cast<std::size_t>(offset) + 3 * k, value);
  entries.at(k) = value;
}

namespace {

// A container up to its picture area: filler, the header fields around the marker, and room for
// the directory of pheader + 2 entries (written once the entries are known).
Container StartContainer(std::mt19937& random, std::int32_t pheader,
                         const ContainerLayout& layout) {
  // All positions follow from the marker at M. Two pictures give pheader 1, so the directory
  // starts at M + 62 and its 3 entries end at M + 71; without a gap that is also picbase, and
  // delta is 83, as it counts from M - 12. The marker must be at 12 or later, or the first field
  // would lie before the file.
  Container c;
  c.marker = layout.marker;
  c.pheader = pheader;
  const std::int32_t m = layout.marker;
  c.offset = m + 60 + 2 * c.pheader;
  const std::int32_t directoryEnd = c.offset + 3 * (c.pheader + 2);
  c.picbase = directoryEnd + layout.gapAfterDirectory;
  c.delta = c.picbase - (m - 12);

  // The filler comes first and the fields are written over it. Its size ends exactly at picbase,
  // so the picture area can simply be appended.
  c.bytes = Filler(random, static_cast<std::size_t>(c.picbase));
  PutInt32(c.bytes, m - 12, layout.base);
  PutInt32(c.bytes, m - 8, layout.size);
  std::copy(kMarker, kMarker + kMarkerLength, c.bytes.begin() + m);
  PutInt32(c.bytes, m + 40, c.pheader);
  PutInt32(c.bytes, m + 56, c.delta);
  return c;
}

// Writes the directory and the trailing filler.
void FinishContainer(std::mt19937& random, Container& c, const ContainerLayout& layout) {
  // `entries` must hold pheader + 2 values, the room StartContainer left. More would run into the
  // gap or the first picture.
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    if (c.entries[k] < 0 || c.entries[k] > 0xFFFFFF) {
      throw std::length_error("the pictures pass the 16 MiB that 24-bit directory entries reach");
    }
    PutEntry(c.bytes, static_cast<std::size_t>(c.offset) + 3 * k, c.entries[k]);
  }
  const auto tail = Filler(random, layout.trailingBytes);
  c.bytes.insert(c.bytes.end(), tail.begin(), tail.end());
}

}  // namespace

// Lays the records out without gaps, each a 12-byte header and its data. Pictures of 100 and 50
// bytes give the entries 0, 112 and 174, and data starting at picbase + 12 and picbase + 124.
Container BuildContainer(const std::vector<SamplePicture>& pictures,
                         const ContainerLayout& layout) {
  std::mt19937 random(layout.seed);
  Container c = StartContainer(random, static_cast<std::int32_t>(pictures.size()) - 1, layout);
  std::int32_t entry = 0;
  for (const SamplePicture& picture : pictures) {
    c.entries.push_back(entry);
    c.dataStarts.push_back(c.picbase + entry + 12);
    std::vector<std::uint8_t> header = Filler(random, 12);
    // Of the 12 header bytes only this one carries a value; the others are filler.
    header[1] = picture.width;
    c.bytes.insert(c.bytes.end(), header.begin(), header.end());
    c.bytes.insert(c.bytes.end(), picture.data.begin(), picture.data.end());
    entry += 12 + static_cast<std::int32_t>(picture.data.size());
  }
  // One entry more than there are pictures: a picture ends where the next entry points, and the
  // last one needs an end too.
  c.entries.push_back(entry);
  FinishContainer(random, c, layout);
  return c;
}

// Takes the entries as they are: they may repeat, run backwards or point past `area`, and only
// their 24-bit range is checked. `dataStarts` gets a value for each neighbouring pair, including
// pairs that describe no usable picture.
Container BuildWithEntries(const std::vector<std::uint8_t>& area,
                           const std::vector<std::int32_t>& entries,
                           const ContainerLayout& layout) {
  if (entries.size() < 2) throw std::invalid_argument("a directory has at least two entries");
  std::mt19937 random(layout.seed);
  Container c = StartContainer(random, static_cast<std::int32_t>(entries.size()) - 2, layout);
  c.bytes.insert(c.bytes.end(), area.begin(), area.end());
  c.entries = entries;
  for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
    c.dataStarts.push_back(c.picbase + entries[k] + 12);
  }
  FinishContainer(random, c, layout);
  return c;
}

// Lists one record `times` times as the entries 0, end, 0, end and so on. Every second pair runs
// backwards from end to 0, so 100 times gives 199 pairs, 100 of them the picture and 99 unusable.
Container RepeatedPicture(const SamplePicture& picture, int times, const ContainerLayout& layout) {
  std::vector<std::uint8_t> area(12, 'r');
  area[1] = picture.width;
  area.insert(area.end(), picture.data.begin(), picture.data.end());
  const auto end = static_cast<std::int32_t>(area.size());
  std::vector<std::int32_t> entries;
  for (int i = 0; i < times; ++i) entries.insert(entries.end(), {0, end});
  return BuildWithEntries(area, entries, layout);
}

// Lists one record with differing ends, so each pair 0, 12 + length shows a longer or shorter part
// of the same data. `lengths` must not be empty, as its largest value is read.
Container RepeatedRecord(const SamplePicture& picture, const std::vector<std::int32_t>& lengths,
                         const ContainerLayout& layout) {
  std::vector<std::uint8_t> area(12, 'r');
  area[1] = picture.width;
  area.insert(area.end(), picture.data.begin(), picture.data.end());
  const std::int32_t longest = *std::max_element(lengths.begin(), lengths.end());
  // A length beyond the data gets 'f' bytes to cover it: with 500 bytes of data and a longest
  // length of 600, the area grows from 512 to 612.
  if (12 + static_cast<std::size_t>(longest) > area.size()) area.resize(12 + longest, 'f');
  std::vector<std::int32_t> entries;
  for (const std::int32_t length : lengths) entries.insert(entries.end(), {0, 12 + length});
  return BuildWithEntries(area, entries, layout);
}

Container OverlappingPictures(std::size_t size, int count, const ContainerLayout& layout) {
  // Bytes of 'A': each record's width byte is 65 and its data an unrecognised picture.
  const std::vector<std::uint8_t> area(size, 'A');
  const auto end = static_cast<std::int32_t>(size);
  std::vector<std::int32_t> entries;
  // Each picture starts one byte after the one before and all share one end, so picture k has size
  // - 12 - k bytes of data. The pairs between run backwards, which puts picture k at dataStarts[2
  // * k].
  for (std::int32_t k = 0; k < count; ++k) entries.insert(entries.end(), {k, end});
  return BuildWithEntries(area, entries, layout);
}

// Draws pictures until there are `pictures` of them or their records reach `targetBytes`, where 0
// means no byte limit. The size is checked before each picture, so the last one may pass the
// target.
std::vector<SamplePicture> IconPack(std::uint32_t seed, std::size_t pictures,
                                    std::size_t targetBytes, int maxSize) {
  static constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 72, 96, 128, 180, 255};
  std::mt19937 random(seed);
  std::vector<SamplePicture> pack;
  std::size_t bytes = 0;
  while (pack.size() < pictures && (targetBytes == 0 || bytes < targetBytes)) {
    // A size above the limit is halved until it fits, so with a limit of 128 the sizes 180 and 255
    // become 90 and 127.
    int size = kSizes[random() % std::size(kSizes)];
    while (size > maxSize) size /= 2;
    const std::uint32_t pictureSeed = static_cast<std::uint32_t>(random());
    // Of 100 rolls, 0 to 2 give unknown data, 3 to 17 a stored PNG and the other 82 a compressed
    // picture. Size, seed and roll are drawn in separate statements, which fixes their order for a
    // given seed.
    const unsigned roll = random() % 100;
    SamplePicture picture;
    if (roll < 3) {
      std::vector<std::uint8_t> data(64 + random() % 512);
      for (auto& b : data) b = static_cast<std::uint8_t>(random());
      data[0] = 0x42;  // neither PNG nor zlib
      picture = UnknownPicture(std::move(data), static_cast<std::uint8_t>(size));
    } else if (roll < 18) {
      picture = StoredPngPicture(MakePicture(PictureStyle::GrainyIcon, size, size, pictureSeed));
    } else {
      picture = CompressedPicture(MakePicture(PictureStyle::GrainyIcon, size, size, pictureSeed));
    }
    // The 12 bytes are the record header BuildContainer adds, so the sum is the size of the
    // picture area.
    bytes += picture.data.size() + 12;
    pack.push_back(std::move(picture));
  }
  return pack;
}

// The large pictures come after all the icons. Each has 255 x 6000 pixels, 6,120,000 bytes once
// inflated, and its own seed, so no two need be alike.
std::vector<SamplePicture> LargestLastSet(std::uint32_t seed, std::size_t icons, int large) {
  std::vector<SamplePicture> set = IconPack(seed, icons, 0, 128);
  for (int i = 0; i < large; ++i) {
    set.push_back(CompressedPicture(MakePicture(PictureStyle::GrainyIcon, 255, 6000,
                                                seed * 1000 + static_cast<std::uint32_t>(i))));
  }
  return set;
}

// `totalBytes` must be above 0, since a target of 0 would lift IconPack's byte limit while the
// picture count is SIZE_MAX.
SizedPack MakeSizedPack(std::uint32_t seed, std::size_t totalBytes, bool fillerAfter) {
  // The 600,000 bytes held back leave room for the last picture to pass the target: the largest
  // icon, 255 x 255, has 260,100 bytes of pixels before compression.
  const std::size_t pictureTarget = std::min(totalBytes, kMaxPictureArea - 600000);
  SizedPack pack;
  pack.pictures = IconPack(seed, SIZE_MAX, pictureTarget);
  ContainerLayout layout;
  layout.seed = seed;
  if (totalBytes > pictureTarget && fillerAfter) {
    layout.trailingBytes = totalBytes - pictureTarget;
  } else if (totalBytes > pictureTarget) {
    // Moving the marker back puts the remaining bytes in front of the header as filler, so a
    // search for the marker has to pass them first.
    layout.marker = static_cast<std::int32_t>(totalBytes - pictureTarget);
  }
  pack.container = BuildContainer(pack.pictures, layout);
  return pack;
}

// A fixed pack of 14 pictures covering all three kinds. The seed rises with each drawn picture, so
// pictures of equal size still differ, and a good one follows the entry that is too short.
std::vector<SamplePicture> SamplePack() {
  std::vector<SamplePicture> pack;
  std::uint32_t seed = 2024;
  for (const int size : {16, 24, 32, 48, 64, 96, 128, 255}) {
    pack.push_back(CompressedPicture(MakePicture(PictureStyle::Icon, size, size, seed++)));
  }
  for (const int size : {16, 32, 48}) {
    pack.push_back(StoredPngPicture(MakePicture(PictureStyle::Icon, size, size, seed++)));
  }
  std::vector<std::uint8_t> unknown(96);
  for (std::size_t i = 0; i < unknown.size(); ++i) unknown[i] = static_cast<std::uint8_t>(i * 5);
  pack.push_back(UnknownPicture(std::move(unknown), 12));
  pack.push_back(UnknownPicture({0x78, 1, 2, 3, 4}, 16));  // too short: skipped
  pack.push_back(CompressedPicture(MakePicture(PictureStyle::Icon, 40, 40, seed++)));
  return pack;
}

namespace {

// What every broken shape starts from: a seeded layout and two good pictures.
struct ShapeParts {
  // `seed` must be set before the body runs, because Icon reads it. two[0] is compressed and
  // two[1] a stored PNG, an order the shapes below rely on.
  explicit ShapeParts(std::uint32_t s) : seed(s) {
    layout.seed = s;
    two = {CompressedPicture(Icon(16)), StoredPngPicture(Icon(24))};
  }
  PixelBlock Icon(int size) const { return MakePicture(PictureStyle::Icon, size, size, seed); }
  // The two pictures with the 32-bit field at M + `at` set to `value`.
  std::vector<std::uint8_t> WithField(std::size_t at, std::int32_t value) const {
    // Only the field changes and the rest of the file still fits two pictures. Offset 40 is
    // pheader, so 1,000,000 there moves the directory about 2 MB further on.
    Container c = BuildContainer(two, layout);
    c.SetInt32(static_cast<std::size_t>(c.marker) + at, value);
    return c.bytes;
  }
  // A good stored picture, `broken`, and a good compressed one.
  std::vector<std::uint8_t> Around(const SamplePicture& broken) const {
    return BuildContainer({two[1], broken, two[0]}, layout).bytes;
  }

  std::uint32_t seed;
  ContainerLayout layout;
  std::vector<SamplePicture> two;
};

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. A new row is enough to add a shape: the listing and the lookup both read the table.
struct BrokenShapeMaker {
  const char* name;
  std::vector<std::uint8_t> (*make)(const ShapeParts&);
};

constexpr BrokenShapeMaker kBrokenShapes[] = {
    {"no-marker",
     [](const ShapeParts& p) {
       Container c = BuildContainer(p.two, p.layout);
       // Changes the marker's last character, so all but one of its 13 bytes still match.
       c.bytes[static_cast<std::size_t>(c.marker) + 12] = '3';
       return c.bytes;
     }},
    {"marker-at-start-only",
     [](const ShapeParts& p) {
       // The marker stands at 0, with no room for the fields 12 and 8 bytes before it. The filler
       // has no capitals, so it cannot hold a second marker.
       std::mt19937 random(p.seed);
       std::vector<std::uint8_t> bytes(kMarker, kMarker + kMarkerLength);
       const auto rest = Filler(random, 200);
       bytes.insert(bytes.end(), rest.begin(), rest.end());
       return bytes;
     }},
    {"marker-too-close",
     [](const ShapeParts& p) {
       ContainerLayout layout = p.layout;
       layout.marker = 12;
       Container c = BuildContainer(p.two, layout);
       // Built at 12, the lowest position StartContainer can fill, then shifted by 4: the field at
       // M - 12 would now start at -4.
       c.bytes.erase(c.bytes.begin(), c.bytes.begin() + 4);  // marker now at 8
       return c.bytes;
     }},
    {"header-past-end",
     [](const ShapeParts& p) {
       Container c = BuildContainer(p.two, p.layout);
       // The cut at M + 50 keeps pheader at M + 40 but loses delta at M + 56.
       c.bytes.resize(static_cast<std::size_t>(c.marker) + 50);
       return c.bytes;
     }},
    {"directory-past-end", [](const ShapeParts& p) { return p.WithField(40, 1000000); }},
    {"huge-pheader", [](const ShapeParts& p) { return p.WithField(40, 0x7FFFFFFF); }},
    {"negative-pheader", [](const ShapeParts& p) { return p.WithField(40, -1); }},
    {"picture-outside",
     [](const ShapeParts& p) {
       Container c = BuildContainer(p.two, p.layout);
       // The entries still rise and fit in 24 bits, but the first picture ends and the second
       // starts almost 16 MiB into the picture area; the second is 240 bytes long.
       c.SetEntry(1, 0xFFFF00);
       c.SetEntry(2, 0xFFFFF0);
       return c.bytes;
     }},
    {"entries-out-of-order",
     [](const ShapeParts& p) {
       Container c = BuildContainer(p.two, p.layout);
       // The entries become 0, 5 and the old end. The first record is left with 5 bytes, fewer
       // than its own 12-byte header, and the second starts inside that header.
       c.SetEntry(1, c.entries[0] + 5);
       return c.bytes;
     }},
    {"zero-width",
     [](const ShapeParts& p) {
       auto picture = CompressedPicture(p.Icon(16));
       // Set after compressing, so the stream itself is whole and only the width in the record is
       // unusable.
       picture.width = 0;
       return BuildContainer({picture, p.two[1]}, p.layout).bytes;
     }},
    {"short-block",
     [](const ShapeParts& p) {
       auto picture = CompressedPicture(p.Icon(8));
       picture.width = 200;  // 256 bytes hold no row of 200 pixels
       return BuildContainer({picture, p.two[1]}, p.layout).bytes;
     }},
    {"corrupt-zlib",
     [](const ShapeParts& p) {
       auto broken = CompressedPicture(p.Icon(32));
       // Starts at 2 to keep the zlib header, so the data still looks compressed and the damage
       // shows only while inflating.
       for (std::size_t i = 2; i < broken.data.size(); i += 7) broken.data[i] ^= 0x5A;
       return p.Around(broken);
     }},
    {"truncated-zlib",
     [](const ShapeParts& p) {
       auto broken = CompressedPicture(p.Icon(32));
       // The first half is intact, so inflating starts well and runs out of input before the end
       // of the stream.
       broken.data.resize(broken.data.size() / 2);
       return p.Around(broken);
     }},
    {"bad-adler",
     [](const ShapeParts& p) {
       auto broken = CompressedPicture(p.Icon(32));
       // A zlib stream ends with the Adler-32 of its inflated bytes, high byte first. Flipping a
       // bit of the last byte leaves every pixel intact and only the final check fails.
       broken.data.back() ^= 1;
       return p.Around(broken);
     }},
    {"empty-inflate",
     [](const ShapeParts& p) {
       // No rows, so the stream is valid but inflates to nothing.
       auto picture = CompressedPicture(PixelBlock{1, 0, {}});
       picture.data.resize(picture.data.size() + 8, 0);  // long enough not to be skipped
       return BuildContainer({picture, p.two[0]}, p.layout).bytes;
     }},
    {"tiny-entries",
     [](const ShapeParts& p) {
       // A directory of many entries that all describe pictures too short to hold one.
       const std::vector<SamplePicture> tiny(300, UnknownPicture({1, 2, 3}, 9));
       return BuildContainer(tiny, p.layout).bytes;
     }},
    {"repeated-block",
     [](const ShapeParts& p) {
       // One compressed picture listed 20 times: written once.
       return RepeatedPicture(CompressedPicture(p.Icon(48)), 20, p.layout).bytes;
     }},
    {"overlapping-entries",
     [](const ShapeParts& p) {
       // 40 overlapping pictures of up to 20,000 bytes from a file of 20,000 bytes.
       return OverlappingPictures(20000, 40, p.layout).bytes;
     }},
};

}  // namespace

std::vector<std::string> BrokenShapeNames() {
  std::vector<std::string> names;
  for (const BrokenShapeMaker& shape : kBrokenShapes) names.emplace_back(shape.name);
  return names;
}

std::vector<std::uint8_t> BrokenShape(const std::string& name, std::uint32_t seed) {
  for (const BrokenShapeMaker& shape : kBrokenShapes) {
    // The parts, with their two compressed or encoded pictures, are built only for the shape that
    // matches, and live until its bytes are returned.
    if (name == shape.name) return shape.make(ShapeParts(seed));
  }
  throw std::invalid_argument("unknown broken shape: " + name);
}

// Lists one stream of zeros many times, each time cut before its end, so a reader inflates much
// and never reaches a finished picture. It needs at least one entry and a stream longer than 11
// bytes, or `span` would be 0.
Container ShortStreams(std::uint64_t inflatedBytes, int entries) {
  const SamplePicture stream = ZerosPicture(inflatedBytes);
  const auto length = static_cast<std::int32_t>(stream.data.size());
  // Lengths from 11 up to length - 1 are short of the end; the last entry is the longest.
  const std::int32_t span = std::min(entries, length - 11);
  std::vector<std::int32_t> lengths;
  lengths.reserve(static_cast<std::size_t>(entries));
  // Counts back from the last entry and wraps after `span` steps. A stream of 100 bytes and 200
  // entries give a span of 89: the lengths start at 78, rise to 99, fall to 11 and rise again,
  // ending at 99.
  for (int i = 0; i < entries; ++i) lengths.push_back(length - 1 - (entries - 1 - i) % span);
  return RepeatedRecord(stream, lengths);
}

}  // namespace kelvane::samples
