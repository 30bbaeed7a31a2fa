/*
 * Looks at PNG bytes from three sides: libpng decodes or encodes them in memory, a separate parser
 * cuts them into chunks, and an image's stored samples are turned into the rows a decode should
 * give. The libpng calls sit in inner functions that get only pointers, because an error leaves
 * them by longjmp; the outer functions own the vectors and strings. Failures in libpng and zlib
 * come back as values: a false flag with a message, an empty vector or nullopt.
 */
#include "support/png_check.h"

#include <png.h>
#include <zlib.h>

#include "png/png_object.h"

#include <csetjmp>
#include <cstring>

namespace kelvane::testing {
namespace {

// A cursor over bytes it does not own. `at` never passes `size`, so the subtraction in
// ReadFromMemory cannot wrap.
struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

// libpng asks for exact counts, so a short file is an error here. png_error does not return: it
// goes through OnError to the setjmp in DecodeInto, and the copy is not reached.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (count > reader->size - reader->at) png_error(png, "read past the end of the file");
  std::memcpy(out, reader->data + reader->at, count);
  reader->at += count;
}

// libpng requires that an error handler does not return. The message is stored before the jump,
// since DecodeInto only clears `ok` when it lands.
void OnError(png_structp png, png_const_charp message) {
  auto* result = static_cast<DecodedPng*>(png_get_error_ptr(png));
  result->error.assign(message);
  png_longjmp(png, 1);
}

// Ignored, so a file that only causes warnings still counts as decoded.
void OnWarning(png_structp, png_const_charp) {}

// No object with a destructor lives in this frame: libpng leaves it by longjmp on error.
void DecodeInto(MemoryReader* reader, DecodedPng* result) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, result, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // Also reached when `png` itself is null, which the destroy call accepts.
    png_destroy_read_struct(&png, nullptr, nullptr);
    result->error.assign("libpng could not start");
    return;
  }
  // Returns 0 when set and nonzero when OnError jumps back, so it must stand before the first call
  // that reads.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    result->ok = false;
    return;
  }
  png_set_read_fn(png, reader, ReadFromMemory);
  // Raises libpng's default limits on width and height to 2^31 - 1, the largest the format allows.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  result->width = png_get_image_width(png, info);
  result->height = png_get_image_height(png, info);
  result->bitDepth = png_get_bit_depth(png, info);
  result->colorType = png_get_color_type(png, info);
  result->interlace = png_get_interlace_type(png, info);
  // No transformation was asked for, so this is the packed length of a row in the file: 10 pixels
  // of 1 bit take 2 bytes.
  const png_size_t rowBytes = png_get_rowbytes(png, info);
  result->rows.resize(result->height);
  for (auto& row : result->rows) {
    row.resize(rowBytes);
    png_read_row(png, row.data(), nullptr);
  }
  // Reads on through the end chunk. DecodeWithLibpng needs this: it compares the cursor with the
  // file size to find bytes that follow.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  result->ok = true;
}

struct MemoryWriter {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

// libpng hands over the file in pieces, in order, so appending them gives the whole file.
void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
  auto* writer = static_cast<MemoryWriter*>(png_get_io_ptr(png));
  writer->bytes.insert(writer->bytes.end(), data, data + count);
}

// Nothing is buffered, but the function must be given: with null, libpng would install its own
// flush, which treats the io pointer as a FILE.
void Flush(png_structp) {}

// The same rule as DecodeInto: nothing with a destructor in this frame.
bool EncodeInto(MemoryWriter* writer, png_bytepp rows, std::uint32_t width, std::uint32_t height,
                const PngFormat* format) {
  // With null handlers libpng prints its message and jumps to the setjmp below, so the caller only
  // learns that it failed.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, writer, WriteToMemory, Flush);
  png_set_IHDR(png, info, width, height, format->bitDepth, format->colorType,
               format->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // Takes all rows at once because Adam7 goes over the picture in several passes; libpng runs them
  // itself.
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeWithLibpng(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height, const PngFormat& format) {
  // Any colour type but 6 is written with three channels, and the alpha in `rgba` is then left
  // out.
  const std::size_t channels = format.colorType == 6 ? 4 : 3;
  const std::size_t sampleBytes = format.bitDepth == 16 ? 2 : 1;
  const std::size_t rowBytes = std::size_t{width} * channels * sampleBytes;
  std::vector<std::uint8_t> samples(rowBytes * height);
  for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
    for (std::size_t c = 0; c < channels; ++c) {
      const std::uint8_t v = rgba[4 * p + c];
      std::uint8_t* out = samples.data() + (p * channels + c) * sampleBytes;
      out[0] = v;
      if (sampleBytes == 2) out[1] = v;  // v * 257, most significant byte first
    }
  }
  // libpng wants a pointer for each row. They point into `samples`, which must not be resized
  // until the encoding is done.
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = samples.data() + rowBytes * y;
  MemoryWriter writer;
  if (!EncodeInto(&writer, rows.data(), width, height, &format)) return {};
  return writer.bytes;
}

DecodedPng DecodeWithLibpng(std::span<const std::uint8_t> file) {
  DecodedPng result;
  MemoryReader reader{file.data(), file.size(), 0};
  DecodeInto(&reader, &result);
  if (result.ok && reader.at != file.size()) {
    result.ok = false;
    result.error = "bytes follow the end chunk";
  }
  return result;
}

std::vector<PngChunk> ParseChunks(std::span<const std::uint8_t> file, std::size_t* trailing) {
  std::vector<PngChunk> chunks;
  // The first chunk starts after the signature. An IHDR with 13 bytes of data fills 12 + 13 = 25
  // bytes, so the next chunk starts at 33.
  std::size_t at = 8;
  const auto be32 = [&](std::size_t p) {
    return (std::uint32_t{file[p]} << 24) | (std::uint32_t{file[p + 1]} << 16) |
           (std::uint32_t{file[p + 2]} << 8) | std::uint32_t{file[p + 3]};
  };
  // 12 bytes frame the data: length, type and CRC, 4 each. This test also keeps the subtraction
  // below from wrapping, and comparing `length` with what is left avoids a sum that a huge length
  // could overflow.
  while (at + 12 <= file.size()) {
    const std::uint32_t length = be32(at);
    if (length > file.size() - at - 12) break;
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    chunk.storedCrc = be32(at + 8 + length);
    // The CRC covers the type and the data but not the length, so it starts 4 bytes into the
    // chunk.
    chunk.computedCrc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], 4 + length));
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  // A file shorter than the signature gives 0 here, not a wrapped difference.
  if (trailing) *trailing = file.size() > at ? file.size() - at : 0;
  return chunks;
}

// A PNG may cut its one zlib stream at any byte between IDAT chunks, so the pieces can be inflated
// only once joined, in file order.
std::vector<std::uint8_t> IdatStream(const std::vector<PngChunk>& chunks) {
  std::vector<std::uint8_t> stream;
  for (const auto& chunk : chunks) {
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  return stream;
}

std::optional<std::vector<std::uint8_t>> InflateWhole(std::span<const std::uint8_t> zlibStream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[1 << 16];
  z.next_in = const_cast<Bytef*>(zlibStream.data());
  z.avail_in = static_cast<uInt>(zlibStream.size());
  int result = Z_OK;
  // Ends on a cut stream too: with no input left and no progress made, inflate returns
  // Z_BUF_ERROR, not Z_OK.
  while (result == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  // Input left after the end of the stream means that something follows it, which counts as a
  // failure.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> ExpectedPngRow(png::TPNGObject& image, int y) {
  const png::HeaderRecord& h = image.HeaderChunk().HeaderFields;
  const auto colour = image.PixelRow(y);
  const auto alpha = image.AlphaRow(y);
  const int width = image.Width();
  // Packed pixels are compared as bytes, cut to the length of a PNG row: 10 pixels of 1 bit give
  // (10 + 7) / 8 = 2. Whatever the stored row holds beyond that is dropped.
  if ((h.colorType == 0 || h.colorType == 3) && h.bitDepth <= 8) {
    return {colour.begin(), colour.begin() + (width * h.bitDepth + 7) / 8};
  }
  std::vector<std::uint8_t> row;
  const auto put = [&](std::uint8_t sample) {
    row.push_back(sample);
    if (h.bitDepth == 16) row.push_back(0);
  };
  const auto& table = image.EncodeTable;
  for (int x = 0; x < width; ++x) {
    if (h.colorType == 2 || h.colorType == 6) {
      put(table[colour[3 * x + 2]]);
      put(table[colour[3 * x + 1]]);
      put(table[colour[3 * x]]);
    } else {
      put(colour[x]);  // grey samples do not pass through the table
    }
    // PNG puts alpha after the colour samples of its own pixel, while the image keeps it in a
    // separate row. It does not pass through the table.
    if (h.colorType == 4 || h.colorType == 6) put(alpha[x]);
  }
  return row;
}

// The size and type checks come first because the loop relies on them: it indexes the decoded rows
// by the image's height.
std::string CompareWithStoredSamples(png::TPNGObject& image, const DecodedPng& decoded) {
  if (!decoded.ok) return "libpng: " + decoded.error;
  const png::HeaderRecord& h = image.HeaderChunk().HeaderFields;
  if (decoded.width != h.width || decoded.height != h.height) return "size differs";
  if (decoded.bitDepth != h.bitDepth || decoded.colorType != h.colorType) return "type differs";
  if (decoded.interlace != 0) return "interlaced";
  // Bits that pad the last byte of a row of small pixels hold no sample; libpng clears them.
  const int paddingBits = (8 - static_cast<int>(h.width) * h.bitDepth % 8) % 8;
  // Works on a copy, so neither row is changed. For 10 pixels of 1 bit the last byte holds 2,
  // leaving 6 padding bits and the mask 0xC0; a width of 8 leaves 0 and the byte stays as it is.
  const auto unpadded = [&](std::vector<std::uint8_t> row) {
    if (h.bitDepth < 8 && !row.empty())
      row.back() &= static_cast<std::uint8_t>(0xFF << paddingBits);
    return row;
  };
  for (std::uint32_t y = 0; y < h.height; ++y) {
    if (unpadded(decoded.rows[y]) != unpadded(ExpectedPngRow(image, static_cast<int>(y)))) {
      return "row " + std::to_string(y) + " differs";
    }
  }
  return {};
}

}  // namespace kelvane::testing
