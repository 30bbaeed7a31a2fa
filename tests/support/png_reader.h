// Independent checks of the PNG files we write: libpng decodes them, and a small chunk parser
// and zlib look at their framing and image data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// Inflates one complete zlib stream; fails the calling test when it is not one.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> zlibStream);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

}  // namespace kelvane::testing
