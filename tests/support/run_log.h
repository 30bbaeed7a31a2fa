// The run log that a container must give, worked out from how the container was built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/container_builder.h"

namespace kelvane::testing {

// The six header lines and "Extracting data...", for a container built with the default
// base (4096) and size (-1) unless given.
std::vector<std::string> HeaderLog(const samples::Container& c, std::int32_t base = 0x1000,
                                   std::int32_t size = -1);

// "done..." through "Path to images: " and the folder.
std::vector<std::string> ClosingLog(const std::filesystem::path& folder);

}  // namespace kelvane::testing
