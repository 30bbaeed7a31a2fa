// The JSON Lines that kelvane-extract --json prints, parsed: one value a line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kelvane::testing {

// Each line of `out` parsed; throws nlohmann::json::parse_error for a line that is not JSON.
std::vector<nlohmann::json> JsonLines(const std::string& out);

// How many of `records` are entries whose action is `action` and, when `reason` is given, whose
// reason it is.
std::size_t CountEntries(const std::vector<nlohmann::json>& records, const std::string& action,
                         const std::string& reason = "");

}  // namespace kelvane::testing
