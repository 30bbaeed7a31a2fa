// Seeded picture containers of our own making: valid icon packs and deliberately broken
// shapes, for tests, benchmarks, fuzzing seeds and the sample that ships with kelvane.
//
// Layout written (M = marker position): filler, base at M-12, size at M-8, the marker,
// filler, pheader at M+40, filler, delta at M+56, 2*pheader filler bytes, the directory of
// pheader+2 three-byte entries, optional filler, then one record per picture: a 12-byte record
// header whose byte 1 is the width, then the picture data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/icon_synth.h"

namespace kelvane::samples {

enum class PictureKind { StoredPng, Compressed, Unknown };

struct SamplePicture {
  PictureKind kind = PictureKind::Unknown;
  std::uint8_t width = 0;          // the record's width byte
  std::vector<std::uint8_t> data;  // the picture data as it lies in the container
  PixelBlock pixels;               // what StoredPng and Compressed pictures show
};

// A zlib stream of the block's bytes, optionally followed by `trailing` extra bytes.
SamplePicture CompressedPicture(const PixelBlock& pixels, int level = 6, std::size_t trailing = 0);
// A PNG file of the block, made with kelvane's own writer.
SamplePicture StoredPngPicture(const PixelBlock& pixels);
// Any bytes; a first byte other than 0x89 and 0x78 makes it unrecognised.
SamplePicture UnknownPicture(std::vector<std::uint8_t> data, std::uint8_t width);

struct ContainerLayout {
  std::int32_t marker = 100;   // M; at least 12
  std::int32_t base = 0x1000;  // shown in the log only
  std::int32_t size = -1;      // shown in the log only
  std::int32_t gapAfterDirectory = 16;
  std::size_t trailingBytes = 7;  // after the last record
  std::uint32_t seed = 1;         // filler bytes
};

struct Container {
  std::vector<std::uint8_t> bytes;
  std::int32_t marker = 0;
  std::int32_t pheader = 0;
  std::int32_t delta = 0;
  std::int32_t offset = 0;
  std::int32_t picbase = 0;
  std::vector<std::int32_t> entries;     // pheader + 2 directory entries
  std::vector<std::int32_t> dataStarts;  // one per picture

  void SetInt32(std::size_t at, std::int32_t value);
  void SetEntry(std::size_t k, std::int32_t value);
};

// Throws std::length_error when the records pass the 16 MiB that 24-bit entries can reach.
Container BuildContainer(const std::vector<SamplePicture>& pictures,
                         const ContainerLayout& layout = {});

// A container whose picture area is `area` and whose directory is `entries` (at least two),
// counted from the start of the area. Picture k lies between entries k and k + 1.
Container BuildWithEntries(const std::vector<std::uint8_t>& area,
                           const std::vector<std::int32_t>& entries,
                           const ContainerLayout& layout = {});

// One picture listed `times` times: the entries alternate between its start and its end, so
// that every other picture is the same picture again and the ones between run backwards
// (negative lengths: skipped). 2 * times - 1 pictures in all.
Container RepeatedPicture(const SamplePicture& picture, int times,
                          const ContainerLayout& layout = {});

// `count` unrecognised pictures over one area of `size` bytes, each from its own start (one byte
// after the one before) to the end of the area, with a skipped entry between each two: a small
// file whose pictures overlap and together take about count * size bytes.
Container OverlappingPictures(std::size_t size, int count, const ContainerLayout& layout = {});

// One picture's record, and a directory whose entries all point at it with the data lengths
// `lengths` in turn (longer than the picture's data: filler bytes follow it), each followed by
// an entry that runs backwards to the next one (a skip).
Container RepeatedRecord(const SamplePicture& picture, const std::vector<std::int32_t>& lengths,
                         const ContainerLayout& layout = {});

// A zlib stream (level 9) of `bytes` zero bytes, made a piece at a time: a large picture from a
// small stream, without the picture in memory.
SamplePicture ZerosPicture(std::uint64_t bytes, std::uint8_t width = 32);

// One stream of `inflatedBytes` zeros read by `entries` entries, each a few bytes short of the
// stream's end, the lengths growing and each another (from the shortest that reaches back
// `entries` bytes, wrapping around when the stream is shorter): every entry inflates almost the
// whole stream and fails because its data ends early. A small file of a great deal of work.
Container ShortStreams(std::uint64_t inflatedBytes, int entries);

// PNG files that claim more than they hold, as a hostile author makes them. A header of 16 x 16
// and then a chunk of `type` whose length says 0x7fffffff, of which 100 bytes follow (141 bytes
// in all):
std::vector<std::uint8_t> PngWithLongChunk(std::string_view type);
// A header of `side` x `side` RGBA pixels, 10 bytes of image data (no picture's worth) and its
// end:
std::vector<std::uint8_t> PngOfDeclaredSide(std::uint32_t side);
// A PNG file of `width` x `height` 8-bit RGBA pixels whose image data is `idat`, in one chunk.
std::vector<std::uint8_t> PngOfImageData(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& idat);
// `png` with a chunk of `type` and `data` put right after its header chunk.
std::vector<std::uint8_t> WithChunkAfterHeader(std::vector<std::uint8_t> png, std::string_view type,
                                               const std::vector<std::uint8_t>& data);

// The most picture bytes one directory can address.
inline constexpr std::size_t kMaxPictureArea = 0xFFFFFF;

// A realistic icon pack of grainy icons: sizes from 16 to 255, most pictures compressed pixel
// blocks, some stored PNG files, a few unrecognised blocks. Pictures are added until `pictures` are
// made or the container passes `targetBytes` (0: no byte target).
std::vector<SamplePicture> IconPack(std::uint32_t seed, std::size_t pictures,
                                    std::size_t targetBytes = 0, int maxSize = 255);

// A set whose largest pictures come last: `icons` icons of 16 to 128 pixels, then `large` large
// grainy pictures (255 x 6000 pixels), as a container with a splash picture after its icons.
std::vector<SamplePicture> LargestLastSet(std::uint32_t seed, std::size_t icons = 800,
                                          int large = 1);

// An icon pack of about `totalBytes`: as many pictures as one directory can address (up to
// 16 MiB) and, when more is asked, other resource data before the picture directory (with
// `fillerAfter`, after the pictures).
struct SizedPack {
  std::vector<SamplePicture> pictures;
  Container container;
};
SizedPack MakeSizedPack(std::uint32_t seed, std::size_t totalBytes, bool fillerAfter = false);

// The small container that ships with kelvane: compressed icons of many sizes, stored PNG
// files, one unrecognised picture and one entry too short to hold a picture.
std::vector<SamplePicture> SamplePack();

// Broken containers by name, each a shape the extraction must meet without harm.
std::vector<std::string> BrokenShapeNames();
// Throws std::invalid_argument for a name not in BrokenShapeNames().
std::vector<std::uint8_t> BrokenShape(const std::string& name, std::uint32_t seed);

}  // namespace kelvane::samples
