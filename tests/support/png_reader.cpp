/*
 * Helpers for use inside a running gtest test. Inflating and writing report trouble through
 * EXPECT, which marks the test as failed but carries on, so a caller still gets whatever bytes
 * were produced.
 */
#include "support/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

namespace kelvane::testing {

std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> zlibStream) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[1 << 16];
  z.next_in = const_cast<Bytef*>(zlibStream.data());
  z.avail_in = static_cast<uInt>(zlibStream.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  // A stream cut short arrives here with Z_BUF_ERROR. ASSERT would not do: it returns at once,
  // which a function with a result does not allow, and would skip inflateEnd.
  EXPECT_EQ(result, Z_STREAM_END) << "not one complete zlib stream";
  EXPECT_EQ(z.avail_in, 0u) << "bytes follow the zlib stream";
  inflateEnd(&z);
  return out;
}

// A file that cannot be opened gives an empty vector and does not fail the test.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace kelvane::testing
