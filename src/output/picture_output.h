// Picture output: making one picture of a container into its file. Its kind decides: stored PNG
// files and unknown pictures are written byte for byte, a pixel block is inflated and written as
// an 8-bit RGBA PNG image. SavePicture is the older way in, by an output name whose ending
// ("apf") stands for the kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kelvane/types.h"
#include "output/inflater.h"
#include "output/messages.h"
#include "platform/byte_buffer.h"
#include "platform/digest.h"
#include "platform/exceptions.h"
#include "platform/picture_folder.h"
#include "platform/stream.h"
#include "png/png_types.h"

namespace kelvane::output {

// A pixel block that inflates to at most this many bytes is held whole while its PNG file is
// made; a larger one is never held: its rows are counted first, and then inflated again a piece
// at a time into its file. Fuzzing builds lower it, so that both ways are taken.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr std::int64_t kWholeBlockLimit = std::int64_t{1} << 16;
#else
inline constexpr std::int64_t kWholeBlockLimit = std::int64_t{16} << 20;
#endif

// What became of a picture handed to SavePicture.
enum class PictureOutcome {
  Written,  // its file was written
  NoFile,   // a compressed picture inflated to 0 or 1 bytes: nothing to write
  NoRows,   // a compressed picture that cannot be cut into rows: a width of 0, or fewer
            // bytes than one row; no file is written
};

// One picture of a container, as the layout found it.
struct Picture {
  Kind kind = Kind::Unknown;
  std::span<const std::uint8_t> data;  // the data bytes, which the caller keeps
  std::uint8_t width = 0;              // pixels a row
};

// A picture made into its file, not yet in place.
struct EncodedPicture {
  PictureOutcome outcome = PictureOutcome::NoFile;
  // For Written: the whole file, finished, not yet in place. Commit() puts it in place; letting
  // it go removes it.
  std::unique_ptr<platform::PendingFile> file;
  // For a pixel block: the bytes of its data that the zlib stream took, up to its end, and the
  // bytes it inflated to.
  std::int64_t consumed = 0;
  std::int64_t inflated = 0;
  // Rows of the picture: of a pixel block, as many as it holds; of a stored PNG, its header's
  // height, when it has one; nothing for the rest.
  std::optional<std::int64_t> height;
  // When the limits asked for digests (WriteLimits::digest), of a file written: the SHA-256 of
  // the file and, of a pixel block, of its pixels as RGBA (its whole rows), as sha256sum prints
  // them.
  std::string fileDigest;
  std::string pixelsDigest;
  // Left to the caller: the SHA-256 of the picture's data bytes, when it took digests.
  std::string dataDigest;
  // Left to the caller too: the file standing under the picture's name holds its bytes already
  // and stays (of `keptBytes`); no file is made.
  bool kept = false;
  std::uint64_t keptBytes = 0;
};

// Makes `picture` into its file `fileName` in `folder`: a pixel block is inflated and written
// as an RGBA PNG file, any other kind as its data bytes. Throws EFCreateError or EWriteError
// when the file cannot be made or fully written, EDecompressionError for a broken stream,
// EOutOfMemory, the errors of the PNG writer, and what `limits` call for: ECancelled, and
// EOutputBudget when the file would not fit in the budget; EInflateBudget when the block would
// not fit in `inflated`, the run's budget of inflated bytes. A pixel block is never held whole
// past kWholeBlockLimit bytes, nor beside the image made of it. With `limits.digest`, the
// digests of the file and of a pixel block's pixels are taken on the way.
EncodedPicture EncodePicture(platform::PictureFolder& folder, std::string_view fileName,
                             const Picture& picture, const platform::WriteLimits& limits = {},
                             const platform::ByteBudget* inflated = nullptr);

// The file EncodePicture makes of `picture`, made in memory: its bytes, or none when it makes no
// file (`made.outcome` says why; `made.file` is gone). Throws what EncodePicture throws.
struct PictureBytes {
  EncodedPicture made;
  std::vector<std::uint8_t> bytes;
};
PictureBytes EncodePictureInMemory(const Picture& picture, const platform::WriteLimits& limits = {},
                                   const platform::ByteBudget* inflated = nullptr);

// Blue and red change places in each pixel of 4 bytes: BGRA becomes RGBA, and RGBA BGRA.
void SwapBlueAndRed(std::span<std::uint8_t> pixels);

// Adds the pixels of `bgra` (4 bytes each, blue first) to `digest` as RGBA, red first.
void DigestAsRgba(std::span<const std::uint8_t> bgra, platform::Sha256& digest);

// What EncodePicture would make of `picture`, without making any file: a pixel block is
// inflated and counted, a piece at a time (its outcome, the bytes its stream took and gave, its
// height), any other picture looked at (a stored PNG's height). Throws what EncodePicture
// throws but the errors of files and of the PNG writer.
EncodedPicture InspectPicture(const Picture& picture, std::stop_token stop = {},
                              const platform::ByteBudget* inflated = nullptr);

// The size of the file EncodePicture writes for the pixel block `picture`, which holds rows: the
// file is made and counted, not kept. Throws what InspectPicture throws, ECancelled, and the
// errors of the PNG writer.
std::uint64_t PngFileSize(const Picture& picture, std::stop_token stop = {});

// Writes the file EncodePicture makes of `picture` into `stream`, the same bytes a piece at a
// time (nothing when it makes no file), and says what became of it. Throws what EncodePicture
// throws but the errors of files, and what `stream` throws.
EncodedPicture WritePictureFile(const Picture& picture, platform::OutputStream& stream,
                                std::stop_token stop = {},
                                const platform::ByteBudget* inflated = nullptr);

// The width and height a PNG file's header gives, without decoding it; nothing when the data
// does not begin with a PNG signature and a header chunk.
struct PictureSize {
  std::uint32_t width;
  std::uint32_t height;
};
std::optional<PictureSize> StoredPngSize(std::span<const std::uint8_t> data);

// The height a stored PNG file's header gives: the header chunk's height when `data` begins
// with the PNG signature and a header chunk; nothing otherwise.
std::optional<std::int64_t> StoredPngHeight(std::span<const std::uint8_t> data);

// Writes one picture under its output name `name` (WIDTH-START.EXT) and puts it in place. The
// name decides the kind: when its last three characters are "apf" (case-sensitive) the picture
// is a pixel block, written as a PNG file named `name` less its last five characters followed
// by ".png"; any other name is written with `picture` as its whole content. Throws what
// EncodePicture throws, and EFCreateError when the file cannot be put in place.
PictureOutcome SavePicture(platform::PictureFolder& folder, std::string_view name,
                           std::span<const std::uint8_t> picture, std::uint8_t width,
                           const platform::WriteLimits& limits = {});

// A pixel block is 4 bytes a pixel (blue, green, red, alpha), `width` pixels a row, rows top to
// bottom; it holds as many whole rows as fit, and what follows them is ignored. These write it
// as an 8-bit RGBA PNG file, and return false, writing nothing, when the block holds no whole
// row or `width` is not positive.

// Into `stream`: for a PNG file in memory, say. Another zlib level (0 to 9) than the pictures'
// own suits a picture that is shown once and thrown away (a thumbnail), where speed counts more
// than size.
bool WritePixelBlockAsPng(std::span<const std::uint8_t> block, std::int32_t width,
                          platform::OutputStream& stream,
                          std::uint8_t deflateLevel = png::kDefaultDeflateLevel);
// Into a file under exactly `name`, created anew or replaced.
bool SavePixelsAsPng(std::span<const std::uint8_t> block, std::int32_t width,
                     const std::filesystem::path& name);

}  // namespace kelvane::output
