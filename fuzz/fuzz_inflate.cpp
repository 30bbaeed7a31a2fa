// InflateBlock over arbitrary bytes, against a plain zlib inflate of the same stream: both
// must agree on whether the input starts with a complete zlib stream and on every byte it holds.
// The first two input bytes choose the estimate.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "output/picture_output.h"

namespace {

constexpr std::int64_t kLimit = 1 << 18;  // as the fuzzing build of the extraction

// The stream's bytes, or nothing when it is broken, cut short or longer than kLimit.
std::optional<std::vector<std::uint8_t>> Reference(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[4096];
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (static_cast<std::int64_t>(out.size()) > kLimit) result = Z_MEM_ERROR;
    if (result == Z_OK && z.avail_in == 0 && z.avail_out != 0) result = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t estimate = (data[0] | data[1] << 8) * 4;  // 0 to 262140
  const std::uint8_t* stream = data + 2;
  const std::size_t length = size - 2;
  const auto expected = Reference(stream, length);
  try {
    const kelvane::platform::ByteBuffer block =
        kelvane::output::InflateBlock({stream, length}, estimate, kLimit);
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
