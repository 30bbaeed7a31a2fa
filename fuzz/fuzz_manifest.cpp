// A manifest read from any text: it is read whole, or refused with a layout error that names
// its line; never a crash, a read out of bounds or a hang. What is read is written again as it
// was read: the text of a manifest read back from its own text is that text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelvane/kelvane.h"

namespace {

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "fuzz_manifest: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kelvane::Manifest manifest;
  try {
    manifest = kelvane::ParseManifest(text);
  } catch (const kelvane::Error& e) {
    if (e.code() != kelvane::Error::Code::Layout) Violation("a refusal that is no layout error");
    return 0;
  }
  const std::string written = kelvane::ManifestText(manifest);
  try {
    const kelvane::Manifest again = kelvane::ParseManifest(written);
    if (again.taken.size() != manifest.taken.size()) Violation("entries lost when read back");
    if (kelvane::ManifestText(again) != written) Violation("read back as another manifest");
  } catch (const kelvane::Error&) {
    Violation("a manifest written is refused when read back");
  }
  return 0;
}
