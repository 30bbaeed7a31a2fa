// InflateBlock over arbitrary bytes, against a plain zlib inflate of the same stream: both
// must agree on whether the input starts with a complete zlib stream and on every byte it holds.
// The first two input bytes choose the estimate.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "output/picture_output.h"

namespace {

constexpr std::int64_t kLimit = 1 << 18;  // as the fuzzing build of the extraction

// The stream's bytes, or nothing when it is broken, cut short or longer than kLimit. Inflated
// in one go into a buffer kept from call to call: one byte more than kLimit tells a stream that
// is too long.
std::optional<std::span<const std::uint8_t>> Reference(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> out(static_cast<std::size_t>(kLimit) + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int result = Z_OK;
  do {
    result = inflate(&z, Z_NO_FLUSH);
  } while (result == Z_OK && z.avail_in != 0 && z.avail_out != 0);
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END || produced > static_cast<std::size_t>(kLimit)) return std::nullopt;
  return std::span<const std::uint8_t>(out.data(), produced);
}

// The estimate from the first two input bytes. Mostly 0 to 65279, where blocks stay small and
// cheap; the top 256 values give kLimit - 127 to kLimit + 128, both sides of the limit.
std::int32_t Estimate(const std::uint8_t* data) {
  const std::int32_t v = data[0] | data[1] << 8;
  return v < 0xFF00 ? v : static_cast<std::int32_t>(kLimit) - 127 + (v - 0xFF00);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t estimate = Estimate(data);
  const std::uint8_t* stream = data + 2;
  const std::size_t length = size - 2;
  const auto expected = Reference(stream, length);
  kelvane::output::InflateLimits limits;
  limits.limit = kLimit;
  try {
    const kelvane::platform::ByteBuffer block =
        kelvane::output::InflateBlock({stream, length}, estimate, limits);
    if (!expected) {
      std::fprintf(stderr, "InflateBlock accepted a stream that zlib refuses\n");
      std::abort();
    }
    if (block.size() != expected->size() ||
        !std::equal(expected->begin(), expected->end(), block.data())) {
      std::fprintf(stderr, "InflateBlock gave other bytes than zlib\n");
      std::abort();
    }
  } catch (const kelvane::output::EDecompressionError& e) {
    if (expected && static_cast<std::int64_t>(expected->size()) <= kLimit && estimate <= kLimit) {
      std::fprintf(stderr, "InflateBlock refused a stream that zlib inflates\n");
      std::abort();
    }
  }
  return 0;
}
