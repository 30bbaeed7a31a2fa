// The picture that stands for a container in a file manager, read from bytes handed over as a
// shell's stream hands them (a few at a time, wherever asked): whatever they hold, the reader
// gives a picture of whole rows that fits a square, or an error of its own, within its budget of
// inflated bytes: never a crash, a read out of bounds, an allocation past what the bytes and the
// budget allow, or a hang. Telling a container by its content reads no further than its start.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "kelvane/types.h"
#include "platform/exceptions.h"
#include "preview/largest_picture.h"

namespace {

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "fuzz_preview: %s\n", what);
  std::abort();
}

// The input as a stream: at most a few KiB a read, as a stream over a network may give them,
// and the furthest byte asked for kept.
class StreamOfInput final : public kelvane::ByteSource {
 public:
  explicit StreamOfInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> into,
                                    std::string&) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(
        {into.size(), bytes_.size() - static_cast<std::size_t>(offset), 4093});
    std::memcpy(into.data(), bytes_.data() + offset, n);
    furthest = std::max<std::uint64_t>(furthest, offset + n);
    return n;
  }
  std::uint64_t furthest = 0;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    StreamOfInput start({data, size});
    kelvane::preview::MarkerNearStart(start);
    if (start.furthest > kelvane::preview::kMarkerLooked + 13) {
      Violation("telling a container by its content read past its start");
    }
  }
  StreamOfInput stream({data, size});
  try {
    const kelvane::pack::RgbaImage image = kelvane::preview::LargestPicture(stream);
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{4} * image.width * image.height) {
      Violation("a picture of no whole rows");
    }
    const kelvane::pack::RgbaImage fitted = kelvane::preview::FitInto(image, 48);
    if (std::max(fitted.width, fitted.height) != 48 ||
        fitted.pixels.size() != std::size_t{4} * fitted.width * fitted.height) {
      Violation("a picture that does not fit its square");
    }
  } catch (const kelvane::platform::Exception&) {
    // No container, or no picture of it to show: an error of its own.
  }
  return 0;
}
