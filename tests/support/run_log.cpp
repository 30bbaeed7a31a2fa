/*
 * Builds the expected log text from a container's fields, with addresses counted from its marker.
 */
#include "support/run_log.h"

#include <cstdio>

namespace kelvane::testing {
namespace {

// The cast prints negative values as two's complement, so -1 gives FFFFFFFF; eight digits and the
// terminator fill the buffer.
std::string Hex8(std::int32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

std::string Line(std::int32_t at, const char* label, std::int32_t value) {
  return Hex8(at) + ": " + label + "$" + Hex8(value) + " " + std::to_string(value);
}

}  // namespace

std::vector<std::string> HeaderLog(const samples::Container& c, std::int32_t base,
                                   std::int32_t size) {
  // With the marker at 100 and a size of -1, the second line reads "0000005C:    size: $FFFFFFFF
  // -1". The picbase line carries no address, so it is put together without Line().
  return {Line(c.marker - 12, "   base: ", base),
          Line(c.marker - 8, "   size: ", size),
          Line(c.marker + 40, "pheader: ", c.pheader),
          Line(c.marker + 56, "  delta: ", c.delta),
          Line(c.marker + 60, " offset: ", c.offset),
          "picbase: $" + Hex8(c.picbase) + " " + std::to_string(c.picbase),
          "Extracting data..."};
}

std::vector<std::string> ClosingLog(const std::filesystem::path& folder) {
  // The first "done..." answers the "Extracting data..." that ends HeaderLog().
  return {"done...", "Extracting bitmaps...",
          "done...", "Deleting temporary files...",
          "done...", "Path to images: " + folder.string()};
}

}  // namespace kelvane::testing
