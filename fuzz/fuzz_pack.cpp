// The packer over an edited picture: the sample container, and the input as the file of one of
// its pictures (the first input byte chooses which; the rest is the file). Whatever the file
// holds, a pack either succeeds with a container that the extraction's reader reads, picture by
// picture, or fails with an error of its own: never a crash, a read out of bounds, or a hang.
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

// The sample container, made once, and the names of its pictures' files in directory order.
struct Original {
  std::vector<std::uint8_t> container;
  std::vector<std::string> names;
};

const Original& TheOriginal() {
  static const Original original = [] {
    Original o;
    o.container = kelvane::samples::BuildContainer(kelvane::samples::SamplePack()).bytes;
    using namespace kelvane::extract;
    const ContainerHeader header = ReadContainerHeader(o.container);
    const std::int64_t pictures = CheckDirectory(header, o.container);
    for (std::int32_t k = 0; k < pictures; ++k) {
      const PictureRecord record = ReadPictureRecord(header, o.container, k);
      if (record.holdsPicture) {
        o.names.push_back(FileNameOf(record.picture.width, record.dataStart, record.picture.kind));
      }
    }
    return o;
  }();
  return original;
}

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "fuzz_pack: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Original& original = TheOriginal();
  const std::string& name = original.names[data[0] % original.names.size()];
  const std::vector<std::uint8_t> file(data + 1, data + size);
  const std::vector<kelvane::pack::FolderFile> files{{name, [&file] { return file; }}};
  try {
    const kelvane::pack::Packed packed = kelvane::pack::Pack(original.container, files, 1);
    const std::span<const std::uint8_t> made(packed.container.data(), packed.container.size());
    using namespace kelvane::extract;
    const ContainerHeader header = ReadContainerHeader(made);
    const std::int64_t pictures = CheckDirectory(header, made);
    std::size_t named = 0;
    for (std::int32_t k = 0; k < pictures; ++k) {
      named += ReadPictureRecord(header, made, k).holdsPicture ? 1 : 0;
    }
    if (named != original.names.size()) Violation("a picture was lost or gained");
  } catch (const kelvane::pack::EPackError&) {
    // Refused, with its reason.
  } catch (const kelvane::platform::Exception&) {
    // The picture's own stream or the heap: an error of its own.
  }
  return 0;
}
