// The text that kelvane-extract --list and --test print: a table of entries with its heading
// and its last line, and the lines of a test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelvane/kelvane.h"

namespace kelvane::cli {

// The heading of a listing, and one row of it: columns of fixed widths, so that the rows of a
// directory of millions line up as they come.
std::string ListingHeading();
std::string ListingRow(const Entry& entry);
// The last line: entries by kind, skipped and repeated, the bytes the pictures take, and where
// an extraction would end if it would.
std::string ListingTotals(const Inspection& found);

// A test's line for an entry that would stop or spoil an extraction; "" for one that would not.
std::string TestLine(std::string_view source, const Entry& entry);
// Whether a test finds a fault that fails it: an extraction would end early, pictures lie outside
// the source, or (under --strict) entries would be skipped.
bool TestFails(const Inspection& found, bool strict);
// A test's last line for a container.
std::string TestVerdict(std::string_view source, const Inspection& found, bool strict);

}  // namespace kelvane::cli
