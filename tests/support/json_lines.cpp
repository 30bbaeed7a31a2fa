/*
 * Turns captured output into one JSON value a line, and counts the entry records that match an
 * action and a reason.
 */
#include "support/json_lines.h"

#include <sstream>

namespace kelvane::testing {

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(out);
  // A newline at the end adds no extra line, but an empty line between records reaches the parser
  // and throws.
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

std::size_t CountEntries(const std::vector<nlohmann::json>& records, const std::string& action,
                         const std::string& reason) {
  std::size_t count = 0;
  for (const nlohmann::json& record : records) {
    // A missing key reads as "", so such a record does not match instead of throwing.
    if (record.value("type", "") == "entry" && record.value("action", "") == action &&
        (reason.empty() || record.value("reason", "") == reason)) {
      ++count;
    }
  }
  return count;
}

}  // namespace kelvane::testing
