// The PNG writer over arbitrary images: the input chooses the colour type and bit depth, the
// width and height, the filter set, the compression level, whether the encode table is the
// identity, and the samples. Every image written must decode, with libpng, to exactly the
// samples it stores; every colour type and bit depth that PNG does not allow, and every width or
// height below 1, must be refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/stream.h"
#include "png/errors.h"
#include "png/pixel_layout.h"
#include "png/png_object.h"
#include "support/png_check.h"

namespace {

constexpr std::uint32_t kDepths[] = {0, 1, 2, 3, 4, 8, 16, 32};

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "fuzz_png_writer: %s\n", what);
  std::abort();
}

// Width or height: mostly 1 to 64; sometimes 0 or negative, which must be refused. (Sizes too
// large to store are refused too, or fail as the heap runs out; the unit tests cover them, for
// a fuzzer would take the attempt for a leak of memory.)
std::int32_t Dimension(std::uint8_t choice) {
  if (choice < 0xE0) return 1 + choice % 64;
  return -static_cast<std::int32_t>(choice % 32);  // 0 to -31
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint32_t colorType = data[0] & 7;
  const std::uint32_t bitDepth = kDepths[(data[0] >> 3) & 7];
  const std::int32_t width = Dimension(data[1]);
  const std::int32_t height = Dimension(data[2]);
  const std::uint8_t filters = data[3];
  const std::uint8_t level = data[4] % 10;
  const bool invertTable = data[5] & 1;
  const std::uint8_t* samples = data + 6;
  const std::size_t count = size - 6;

  std::unique_ptr<kelvane::png::TPNGObject> image;
  try {
    image = kelvane::png::TPNGObject::CreateEmptyImage(colorType, bitDepth, width, height);
  } catch (const kelvane::png::EPNGInvalidSpec&) {
    if (kelvane::png::IsAcceptedPair(colorType, bitDepth))
      Violation("an accepted pair was refused");
    return 0;
  } catch (const kelvane::png::EPNGInvalidSize&) {
    if (width >= 1 && width <= 64 && height >= 1 && height <= 64)
      Violation("a small size was refused");
    return 0;
  }
  if (!kelvane::png::IsAcceptedPair(colorType, bitDepth))
    Violation("a pair PNG forbids was accepted");
  if (width < 1 || height < 1) Violation("an empty size was accepted");

  image->RowFilters = filters;
  image->DeflateLevel = level;
  if (invertTable) {
    for (int i = 0; i < 256; ++i) image->EncodeTable[i] = static_cast<std::uint8_t>(255 - i);
  }
  std::size_t at = 0;
  const auto next = [&] { return count == 0 ? std::uint8_t{0} : samples[at++ % count]; };
  for (int y = 0; y < height; ++y) {
    for (auto& b : image->PixelRow(y)) b = next();
    for (auto& b : image->AlphaRow(y)) b = next();
  }
  // A finished image takes no further critical chunk.
  try {
    image->Chunks().AddChunk<kelvane::png::TChunkIDAT>();
    Violation("a critical chunk was added to a finished image");
  } catch (const kelvane::png::EPngError&) {
  }
  kelvane::platform::MemoryStream stream;
  image->WriteToStream(stream);
  const auto decoded = kelvane::testing::DecodeWithLibpng(stream.Bytes());
  const std::string mismatch = kelvane::testing::CompareWithStoredSamples(*image, decoded);
  if (!mismatch.empty()) Violation(mismatch.c_str());
  return 0;
}
