#include "pack/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "output/picture_output.h"
#include "pack/errors.h"
#include "pack/messages.h"
#include "platform/text.h"

namespace kelvane::pack {
namespace {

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

// Reads the header and sets up the turn into 8-bit RGBA; the size it gives. No object with a
// destructor lives in this frame: an error leaves it by longjmp.
bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);  // palettes to RGB, grey below 8 bits to 8, transparency to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha yet
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{4} * *width) png_error(png, "not 8-bit RGBA");
  return true;
}

// Reads every row and the chunks after them. The same rule as ReadHeader's frame.
bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

[[noreturn]] void Damaged(const Reading& reading) {
  throw EPackError(platform::FormatText(kPngDamaged, {reading.error}));
}

}  // namespace

std::optional<ImageSize> PngSize(std::span<const std::uint8_t> file) {
  const std::optional<output::PictureSize> size = output::StoredPngSize(file);
  if (!size) return std::nullopt;
  return ImageSize{size->width, size->height};
}

RgbaImage DecodePng(std::span<const std::uint8_t> file, std::optional<ImageSize> expected) {
  Reading reading{file.data(), file.size(), 0, {}};
  ReadStruct read(reading);
  if (!read.Ready()) throw EPackError(std::string(kPngNoMemory));
  png_set_read_fn(read.Png(), &reading, ReadFromMemory);
  // Bounds for what a file may ask of memory: no picture of a container is wider or taller than
  // this, and no chunk beside the pixels needs more.
  png_set_user_limits(read.Png(), 1u << 20, 1u << 24);
  png_set_chunk_malloc_max(read.Png(), std::size_t{8} << 20);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!ReadHeader(read.Png(), read.Info(), &width, &height)) Damaged(reading);
  if (expected && (width != expected->width || height != expected->height)) {
    throw EPackError(platform::FormatText(
        kWrongSize, {std::to_string(expected->width), std::to_string(expected->height),
                     std::to_string(width), std::to_string(height)}));
  }
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{4} * width * height);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = image.pixels.data() + std::size_t{4} * width * y;
  if (!ReadRows(read.Png(), read.Info(), rows.data())) Damaged(reading);
  return image;
}

}  // namespace kelvane::pack
