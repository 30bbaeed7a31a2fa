// The picture that stands for a container in a file manager, read from a file that holds the
// input: whatever it holds, the reader gives a picture of whole rows that fits a square, or an
// error of its own, within its budget of inflated bytes: never a crash, a read out of bounds, an
// allocation past what the file and the budget allow, or a hang.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "preview/largest_picture.h"

namespace {

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "fuzz_preview: %s\n", what);
  std::abort();
}

// The file the input is written to: one for each process, removed at its end.
struct InputFile {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("kelvane-fuzz-preview-" + std::to_string(std::random_device{}()));
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::filesystem::path& InputPath() {
  static const InputFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return 0;
  }
  std::optional<kelvane::platform::InputFile> file =
      kelvane::platform::InputFile::Open(InputPath());
  if (!file) return 0;
  try {
    const kelvane::pack::RgbaImage image = kelvane::preview::LargestPicture(*file);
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
