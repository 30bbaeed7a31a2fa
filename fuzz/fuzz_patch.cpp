// A patch read from any bytes, and applied to a small container: to it as its base (every edit
// checked against what it says it replaces) and carried onto it by content. Whatever the bytes
// hold, the patch is read and applied with a container the extraction's reader reads, or refused
// with the pack's refusal or the library's error: never a crash, a read out of bounds, an
// allocation its input sizes past the patch's limits, or a hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "api/edits.h"
#include "kelvane/kelvane.h"
#include "pack/errors.h"
#include "pack/packer.h"
#include "platform/archive.h"
#include "support/container_builder.h"

namespace {

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "fuzz_patch: %s\n", what);
  std::abort();
}

// The container the patches are applied to: a few pictures of every kind.
const std::vector<std::uint8_t>& Base() {
  static const std::vector<std::uint8_t> base =
      kelvane::samples::BuildContainer(kelvane::samples::IconPack(7, 6, 0, 24)).bytes;
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvane::Error;
  if (!kelvane::platform::Archives()) return 0;  // a build that reads no patches
  kelvane::api::Patch patch;
  try {
    patch = kelvane::api::ReadPatch(std::span(data, size), "fuzz.kpatch");
  } catch (const kelvane::pack::EPackError&) {
    return 0;
  } catch (const Error& e) {
    if (e.code() != Error::Code::OutOfMemory) Violation("a patch refused with another error");
    return 0;
  }
  const kelvane::Container container = kelvane::Container::FromBytes(Base());
  kelvane::PackOptions options;
  options.jobs = 1;
  options.conflicts = kelvane::Conflicts::KeepMine;
  try {
    std::vector<kelvane::CarriedEdit> carried;
    const std::vector<kelvane::pack::FolderFile> files =
        kelvane::api::PlaceEdits(patch.edits, container, options, carried);
    if (carried.size() != patch.edits.size()) Violation("an edit not told of");
    const kelvane::pack::Packed packed = kelvane::pack::Pack(Base(), files, options);
    kelvane::Container::FromBytes(std::span(packed.container.data(), packed.container.size()));
  } catch (const kelvane::pack::EPackError&) {
    // Refused: an edit that cannot go where it was carried.
  } catch (const Error& e) {
    if (e.code() == Error::Code::Layout || e.code() == Error::Code::NotFound) {
      Violation("a container packed that cannot be read back");
    }
  }
  return 0;
}
