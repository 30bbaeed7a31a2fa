// Independent checks of the PNG files we write: libpng decodes them, a small chunk parser looks
// at their framing, and the samples an image stores say what each decoded row must hold. No
// test framework here: the fuzzers use it too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::png {
class TPNGObject;
}

namespace kelvane::testing {

struct DecodedPng {
  bool ok = false;
  std::string error;  // libpng's message when !ok
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  std::vector<std::vector<std::uint8_t>> rows;  // unfiltered rows, no transformations
};

// Decodes a whole PNG file with libpng, checking every CRC and the zlib stream.
DecodedPng DecodeWithLibpng(std::span<const std::uint8_t> file);

// How a person's tool might save a picture: its colour type, bit depth and interlacing.
struct PngFormat {
  int colorType = 6;  // 2 RGB (the picture must be opaque), 6 RGBA
  int bitDepth = 8;   // 8 or 16 (a sample v is written as v * 257)
  bool interlaced = false;
};
// A PNG file of `rgba` (8-bit red, green, blue, alpha; rows top down) made by libpng, not by
// kelvane's writer.
std::vector<std::uint8_t> EncodeWithLibpng(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height, const PngFormat& format = {});

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
  std::uint32_t storedCrc = 0;
  std::uint32_t computedCrc = 0;  // zlib's crc32 over type and data
};

// Splits a PNG file after its 8-byte signature into chunks. Stops at the first frame that does
// not fit; `trailing` tells how many bytes were left over.
std::vector<PngChunk> ParseChunks(std::span<const std::uint8_t> file,
                                  std::size_t* trailing = nullptr);

// The concatenated data of all IDAT chunks.
std::vector<std::uint8_t> IdatStream(const std::vector<PngChunk>& chunks);

// What one complete zlib stream inflates to; nothing when `zlibStream` is not exactly one
// complete stream (broken, cut short, or followed by more bytes).
std::optional<std::vector<std::uint8_t>> InflateWhole(std::span<const std::uint8_t> zlibStream);

// The PNG row that image row y must decode to: red, green and blue from stored bytes 2, 1 and
// 0 through the EncodeTable, alpha from the alpha row, 16-bit samples as the stored value and a
// zero low byte, rows of small pixels as stored.
std::vector<std::uint8_t> ExpectedPngRow(png::TPNGObject& image, int y);

// Empty when `decoded` shows exactly the samples `image` stores (the bits that pad the last
// byte of a row of small pixels aside); otherwise what differs.
std::string CompareWithStoredSamples(png::TPNGObject& image, const DecodedPng& decoded);

}  // namespace kelvane::testing
