// What kelvane-diff prints of a comparison: a line for each difference and the summary, the
// names alone, or JSON Lines.
#pragma once

#include <string>
#include <vector>

#include "kelvane/kelvane.h"

namespace kelvane::cli {

// The line of one difference: "changed 32-1838.png -> 32-1838.png: 12 pixels (...)".
std::string DifferenceLine(const Difference& difference);
// "1,380 entries: 1,371 same, 3 changed, 2 moved, 1 re-encoded, 2 added, 1 removed": every
// change that there is, and "same" always.
std::string DiffSummaryLine(const Comparison& comparison);
// The name a difference stands under: the new file's, or a removed picture's old one.
const std::string& DifferenceName(const Difference& difference);

// JSON Lines: {"type":"diff",...} of both sides, {"type":"difference",...} of each difference
// (each picture with `all`), {"type":"diff_summary",...}.
std::vector<std::string> DiffRecords(const Comparison& comparison, bool all);
// The one record of a comparison that could not be made.
std::string DiffTroubleRecord(const std::string& error, const std::string& reason);

}  // namespace kelvane::cli
