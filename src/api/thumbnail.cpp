// The library's thumbnail of a container, and the PNG file of pixels: over the preview's choice
// of picture and the PNG writer of output/, read back by the packer's reader.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/errors.h"
#include "api/messages.h"
#include "extract/messages.h"
#include "kelvane/kelvane.h"
#include "output/picture_output.h"
#include "pack/png_decoder.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "preview/largest_picture.h"

namespace kelvane {
inline namespace v1 {

std::vector<std::uint8_t> PngFile(const Pixels& pixels, int deflateLevel) {
  try {
    const std::size_t bytes = std::size_t{pixels.width} * pixels.height * 4;
    if (pixels.width == 0 || pixels.height == 0 || pixels.rgba.size() != bytes ||
        deflateLevel < 0 || deflateLevel > 9) {
      throw Error(Error::Code::InvalidArgument,
                  platform::FormatText(api::kNoPicturePixels, {std::to_string(pixels.width),
                                                               std::to_string(pixels.height)}));
    }
    std::vector<std::uint8_t> bgra = pixels.rgba;  // the writer takes BGRA, as a pixel block
    output::SwapBlueAndRed(bgra);
    platform::MemoryStream stream;
    output::WritePixelBlockAsPng(bgra, static_cast<std::int32_t>(pixels.width), stream,
                                 static_cast<std::uint8_t>(deflateLevel));
    std::vector<std::uint8_t> png = stream.TakeBytes();
    // Read back before it is given: the very pixels meant.
    const pack::RgbaImage back = pack::DecodePng(png);
    if (back.width != pixels.width || back.height != pixels.height || back.pixels != pixels.rgba) {
      throw Error(Error::Code::Output, std::string(api::kPngNotAsMeant));
    }
    return png;
  } catch (...) {
    api::ThrowAsError();
  }
}

Pixels Thumbnail(const std::filesystem::path& source, std::uint32_t size) {
  try {
    std::optional<platform::InputFile> file = platform::InputFile::Open(source);
    if (!file || !file->IsRegularFile()) {
      throw platform::Exception(Error::Code::NotFound, std::string(extract::kFileNotFound),
                                file ? std::string(extract::kNotARegularFile) : std::string());
    }
    return Thumbnail(static_cast<ByteSource&>(*file), size);
  } catch (...) {
    api::ThrowAsError();
  }
}

Pixels Thumbnail(ByteSource& source, std::uint32_t size) {
  try {
    pack::RgbaImage image = preview::FitInto(preview::LargestPicture(source), size);
    return {image.width, image.height, std::move(image.pixels)};
  } catch (...) {
    api::ThrowAsError();
  }
}

bool IsContainerByContent(ByteSource& source) {
  try {
    return preview::MarkerNearStart(source);
  } catch (...) {
    api::ThrowAsError();
  }
}

}  // namespace v1
}  // namespace kelvane
