// The packer over an edited picture, and over a container of the fuzzer's own. The first input
// byte chooses: its top bit clear, the container is the sample; set, the container is the next
// bytes (as many as the two bytes after the first say, little-endian). Its low seven bits choose
// which of the container's pictures the rest of the input stands for, as that picture's file.
// Whatever either holds, a pack either succeeds with a container that the extraction's reader
// reads, with as many pictures as the original, or fails with an error of its own: never a
// crash, a read out of bounds, an allocation its input sizes past its budget, or a hang.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "extract/container.h"
#include "extract/picture_name.h"
#include "pack/errors.h"
#include "pack/packer.h"
#include "platform/exceptions.h"
#include "support/container_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The names of the files an extraction gives the pictures of `container`, in directory order.
// Throws what reading its layout throws.
std::vector<std::string> PictureNames(std::span<const std::uint8_t> container) {
  using namespace kelvane::extract;
  const kelvane::Header header = ReadContainerHeader(container);
  const std::int64_t pictures = CheckDirectory(header, container);
  std::vector<std::string> names;
  for (std::int32_t k = 0; k < pictures; ++k) {
    const PictureRecord record = ReadPictureRecord(header, container, k);
    if (record.holdsPicture) {
      names.push_back(FileNameOf(record.picture.width, record.dataStart, record.picture.kind));
    }
  }
  return names;
}

const Bytes& TheSample() {
  static const Bytes sample =
      kelvane::samples::BuildContainer(kelvane::samples::SamplePack()).bytes;
  return sample;
}

kelvane::PackOptions OneThread() {
  kelvane::PackOptions options;
  options.jobs = 1;
  return options;
}

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "fuzz_pack: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool own = (data[0] & 0x80) != 0;
  std::size_t at = 1;
  Bytes container = TheSample();
  if (own) {
    if (size < 3) return 0;
    const std::size_t length = std::min<std::size_t>(data[1] | std::size_t{data[2]} << 8, size - 3);
    container.assign(data + 3, data + 3 + length);
    at = 3 + length;
  }
  try {
    const std::vector<std::string> names = PictureNames(container);
    if (names.empty()) return 0;
    const std::string& name = names[(data[0] & 0x7F) % names.size()];
    const Bytes file(data + at, data + size);
    const std::vector<kelvane::pack::FolderFile> files{{name, [&file] { return file; }}};
    const kelvane::pack::Packed packed = kelvane::pack::Pack(container, files, OneThread());
    if (PictureNames({packed.container.data(), packed.container.size()}).size() != names.size()) {
      Violation("a picture was lost or gained");
    }
  } catch (const kelvane::pack::EPackError&) {
    // Refused, with its reason.
  } catch (const kelvane::platform::Exception&) {
    // No container, the picture's own stream, or the heap: an error of its own.
  }
  return 0;
}
