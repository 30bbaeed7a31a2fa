#include "pack/png_decoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include "output/picture_output.h"
#include "pack/errors.h"
#include "pack/messages.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::pack {
namespace {

using platform::FormatText;

constexpr std::size_t kSignatureBytes = 8;
// A chunk's frame: its length and type before its data, its CRC after.
constexpr std::size_t kChunkFrameBytes = 12;
// Rows decoded between two looks at the stop request.
constexpr png_uint_32 kRowsBetweenStops = 256;

std::uint32_t BigEndian32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

// Walks the chunks of `file` up to its IEND, as far as whole frames go: every chunk must end
// inside the file. What is not a chunk at all (no signature, a frame cut short) is left for
// libpng to say.
void CheckChunkLengths(std::span<const std::uint8_t> file) {
  if (file.size() < kSignatureBytes || png_sig_cmp(file.data(), 0, kSignatureBytes) != 0) return;
  std::size_t at = kSignatureBytes;  // never past the end
  while (file.size() - at >= kChunkFrameBytes) {
    const std::uint32_t length = BigEndian32(file.data() + at);
    const std::string type(reinterpret_cast<const char*>(file.data()) + at + 4, 4);
    const std::size_t left = file.size() - at;
    if (length > left - kChunkFrameBytes) {
      throw EPackError(
          FormatText(kChunkPastEnd, {platform::WellFormedText(type), std::to_string(at),
                                     std::to_string(length), std::to_string(left)}));
    }
    if (type == "IEND") return;
    at += kChunkFrameBytes + length;
  }
}

// What libpng's callbacks share with the decoder: the file, and the first error's words. Plain
// data: libpng leaves its frames by longjmp, past anything that would need destroying.
struct Reading {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  char error[200];
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
  if (count > reading->size - reading->at) png_error(png, "the file ends early");
  std::memcpy(out, reading->data + reading->at, count);
  reading->at += count;
}

void OnError(png_structp png, png_const_charp message) {
  auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
  std::strncpy(reading->error, message, sizeof reading->error - 1);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The read state of libpng, destroyed on every path.
class ReadStruct {
 public:
  explicit ReadStruct(Reading& reading)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, OnError, OnWarning)),
        info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
  ~ReadStruct() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  ReadStruct(const ReadStruct&) = delete;
  ReadStruct& operator=(const ReadStruct&) = delete;
  bool Ready() const { return png_ != nullptr && info_ != nullptr; }
  png_structp Png() { return png_; }
  png_infop Info() { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

// Sets up the turn of every row into 8-bit RGBA.
void TurnIntoRgba(png_structp png) {
  png_set_expand(png);  // palettes to RGB, grey below 8 bits to 8, transparency to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha yet
}

// Reads the header and sets up the turn into 8-bit RGBA; the size it gives, and the passes over
// the rows. No object with a destructor lives in this frame: an error leaves it by longjmp.
bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height,
                int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  TurnIntoRgba(png);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{4} * *width) png_error(png, "not 8-bit RGBA");
  return true;
}

// Decodes rows `first` to `last` (exclusive) of every pass into `rows`, each row into its own
// place (`step` 1) or all into the one row `rows[0]` (`step` 0). The same rule as ReadHeader's
// frame.
bool ReadRows(png_structp png, png_bytepp rows, png_uint_32 first, png_uint_32 last, int step) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 y = first; y < last; ++y) png_read_row(png, rows[y * step], nullptr);
  return true;
}

// Reads the chunks after the rows. The same rule.
bool ReadEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, info);
  return true;
}

[[noreturn]] void Damaged(const Reading& reading) {
  if (std::strcmp(reading.error, "Out of memory") == 0) throw platform::EOutOfMemory();
  throw EPackError(FormatText(kPngDamaged, {reading.error}));
}

// One decoding of `file`: set up, its header read and its size checked and charged.
class Decoding {
 public:
  Decoding(std::span<const std::uint8_t> file, std::optional<ImageSize> expected,
           const DecodeLimits& limits)
      : reading_{file.data(), file.size(), 0, {}}, read_(reading_), limits_(limits) {
    CheckChunkLengths(file);
    if (!read_.Ready()) throw platform::EOutOfMemory();
    png_set_read_fn(read_.Png(), &reading_, ReadFromMemory);
    // Bounds for what a file may ask of memory: no picture of a container is wider or taller
    // than this, and no chunk beside the pixels needs more. The chunks that carry no pixels are
    // passed over unread.
    png_set_user_limits(read_.Png(), 1u << 20, 1u << 24);
    png_set_chunk_malloc_max(read_.Png(), std::size_t{8} << 20);
    png_set_keep_unknown_chunks(read_.Png(), PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    if (!ReadHeader(read_.Png(), read_.Info(), &width_, &height_, &passes_)) Damaged(reading_);
    if (expected && (width_ != expected->width || height_ != expected->height)) {
      throw EPackError(
          FormatText(kWrongSize, {std::to_string(expected->width), std::to_string(expected->height),
                                  std::to_string(width_), std::to_string(height_)}));
    }
    if (limits.budget != nullptr) limits.budget->Charge(RgbaBytes({width_, height_}));
  }

  png_uint_32 Width() const { return width_; }
  png_uint_32 Height() const { return height_; }

  // Decodes every pass of every row into `rows` (`step` as ReadRows takes it), then the chunks
  // after them.
  void Rows(png_bytepp rows, int step) {
    for (int pass = 0; pass < passes_; ++pass) {
      for (png_uint_32 y = 0; y < height_; y += kRowsBetweenStops) {
        if (limits_.stop.stop_requested()) throw platform::ECancelled();
        const png_uint_32 last = height_ - y < kRowsBetweenStops ? height_ : y + kRowsBetweenStops;
        if (!ReadRows(read_.Png(), rows, y, last, step)) Damaged(reading_);
      }
    }
    if (!ReadEnd(read_.Png(), read_.Info())) Damaged(reading_);
  }

 private:
  Reading reading_;
  ReadStruct read_;
  const DecodeLimits& limits_;
  png_uint_32 width_ = 0;
  png_uint_32 height_ = 0;
  int passes_ = 1;
};

}  // namespace

std::optional<ImageSize> PngSize(std::span<const std::uint8_t> file) {
  const std::optional<output::PictureSize> size = output::StoredPngSize(file);
  if (!size) return std::nullopt;
  return ImageSize{size->width, size->height};
}

std::uint64_t RgbaBytes(const ImageSize& size) {
  return std::uint64_t{4} * size.width * size.height;
}

RgbaImage DecodePng(std::span<const std::uint8_t> file, std::optional<ImageSize> expected,
                    const DecodeLimits& limits) {
  Decoding decoding(file, expected, limits);
  RgbaImage image;
  image.width = decoding.Width();
  image.height = decoding.Height();
  const std::size_t rowBytes = std::size_t{4} * image.width;
  image.pixels.resize(rowBytes * image.height);
  std::vector<png_bytep> rows(image.height);
  for (png_uint_32 y = 0; y < image.height; ++y) rows[y] = image.pixels.data() + rowBytes * y;
  decoding.Rows(rows.data(), 1);
  return image;
}

void CheckPng(std::span<const std::uint8_t> file, std::optional<ImageSize> expected,
              const DecodeLimits& limits) {
  Decoding decoding(file, expected, limits);
  // Every row, of every pass, into the same one: what it holds afterwards is of no use.
  std::vector<png_byte> row(std::size_t{4} * decoding.Width());
  png_bytep only = row.data();
  decoding.Rows(&only, 0);
}

}  // namespace kelvane::pack
