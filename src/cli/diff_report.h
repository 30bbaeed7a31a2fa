// What kelvane-diff prints of a comparison: a line for each difference and the summary, the
// names alone, or JSON Lines.
#pragma once

#include <string>
#include <vector>

#include "kelvane/kelvane.h"

namespace kelvane::cli {

// The lines of a comparison are the library's: DifferenceText and ComparisonSummary.
// The name a difference stands under: the new file's, or a removed picture's old one.
const std::string& DifferenceName(const Difference& difference);

// JSON Lines: {"type":"diff",...} of both sides, {"type":"difference",...} of each difference
// (each picture with `all`), {"type":"diff_summary",...}.
std::vector<std::string> DiffRecords(const Comparison& comparison, bool all);
// The one record of a comparison that could not be made.
std::string DiffTroubleRecord(const std::string& error, const std::string& reason);

}  // namespace kelvane::cli
