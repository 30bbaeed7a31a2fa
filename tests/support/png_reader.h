// Test helpers around the PNG checks: inflating a zlib stream, reading and writing a file whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/png_check.h"

namespace kelvane::testing {

// Inflates one complete zlib stream; fails the calling test when it is not one.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> zlibStream);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace kelvane::testing
