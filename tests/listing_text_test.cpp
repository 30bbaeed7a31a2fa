// The text that kelvane-extract prints for people: counts with their thousands apart, and the
// last lines of a listing and of a test, where an extraction's end, a budget, damage and
// --strict each change what they say.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "cli/listing.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

// The values sit on both sides of each place where a comma appears: 999 has none, 1000 has the
// first, 1234567 the second. The largest 64-bit value has 20 digits, so its leading group is the
// two digits "18" before six full groups.
TEST(ListingText, CountsHaveTheirThousandsApart) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::GroupedThousands(c.value), c.text) << c.value;
}

// A look at 1,500 entries: most written, some skipped; the cases change one thing each. The
// verdicts are the library's: it passes, but not strictly, for the skipped entries.
Inspection Looked() {
  // The counts add up: 1,200 + 1 + 290 + 9 skipped = 1,500 taken. The one repeated entry is not a
  // further part of that sum. Changing a number here changes the texts expected below.
  Inspection found;
  found.passes = true;
  found.passesStrictly = false;
  found.counts.taken = 1500;
  found.counts.pngFromBlocks = 1200;
  found.counts.storedPng = 1;
  found.counts.unknown = 290;
  found.counts.skipped = 9;
  found.counts.repeated = 1;
  found.storedBytes = 1234567;
  found.pixelBytes = 40960;
  return found;
}

// A look whose extraction ends at entry `index`, either at a damaged entry or, with `atBudget`,
// where a budget ran out. The counts stay those of the whole look, so only the end of the text
// differs.
Inspection EndsAt(std::int64_t index, bool atBudget) {
  Inspection found = Looked();
  found.endsAt = index;
  found.stoppedAtBudget = atBudget;
  found.passes = false;
  return found;
}

// `endsAt` stays as Looked() leaves it: pictures outside the container make the look fail, yet the
// extraction still runs to its end.
Inspection CutShort(std::int64_t pastEnd, std::int64_t beforeStart) {
  Inspection found = Looked();
  found.counts.pastEnd = pastEnd;
  found.counts.beforeStart = beforeStart;
  found.passes = false;
  return found;
}

TEST(ListingText, TotalsSayWhereAnExtractionWouldEnd) {
  // The part every case shares; it ends in "; " so that each case's `end` follows directly.
  const std::string counts =
      "1,500 entries: 1,200 pixel blocks, 1 stored PNG, 290 unknown; 9 skipped, 1 repeated; "
      "1,234,567 bytes stored, 40,960 bytes of pixels; ";
  const struct {
    const char* what;
    Inspection summary;
    std::string end;
  } cases[] = {
      {"whole", Looked(), "an extraction would run to its end"},
      {"a damaged entry", EndsAt(7, false), "an extraction would end at entry 7"},
      {"a budget", EndsAt(12, true),
       "an extraction would end at entry 12, where this listing stopped"},
      {"cut short", CutShort(110, 0),
       "an extraction would run to its end; the container is cut short: 110 pictures lie past "
       "its end"},
      {"outside", CutShort(1, 1),
       "an extraction would run to its end; the container is damaged: 2 pictures lie outside it"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListingTotals(c.summary), counts + c.end) << c.what;
  }
  // A count of one takes the singular for entries and pixel blocks, while "stored PNG" and
  // "unknown" read the same for any number. The comparison stops before the skipped entries, still
  // 9 here.
  Inspection one = Looked();
  one.counts.taken = one.counts.pngFromBlocks = one.counts.unknown = 1;
  one.counts.storedPng = 0;
  EXPECT_TRUE(ListingTotals(one).starts_with("1 entry: 1 pixel block, 0 stored PNG, 1 unknown;"))
      << ListingTotals(one);
}

TEST(ListingText, VerdictOfATestAndWhetherItFails) {
  const struct {
    const char* what;
    Inspection summary;
    bool strict;
    // Without the "c.raw: " in front, which the loop adds.
    std::string verdict;
    bool fails;
  } cases[] = {
      {"whole", Looked(), false,
       "OK: an extraction would run to its end (1,500 entries, 9 skipped)", false},
      {"whole, strict", Looked(), true,
       "an extraction would skip 9 entries (--strict counts that as a failure)", true},
      {"a damaged entry", EndsAt(3, false), false, "an extraction would end at entry 3", true},
      {"a budget", EndsAt(3, true), false,
       "an extraction would end at entry 3 (the rest was not tested)", true},
      {"cut short", CutShort(1, 0), false,
       "the container is cut short: 1 picture lies past its end", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TestVerdict("c.raw", c.summary, c.strict), "c.raw: " + c.verdict);
    // The words and the failure come from separate calls, so both are checked on the same look:
    // the whole one fails only under --strict, for its 9 skipped entries.
    EXPECT_EQ(TestFails(c.summary, c.strict), c.fails);
  }
  // With both troubles the verdict names the end first, then the missing pictures, joined by "; ".
  Inspection both = EndsAt(5, false);
  both.counts.pastEnd = 2;
  EXPECT_EQ(TestVerdict("c.raw", both, false),
            "c.raw: an extraction would end at entry 5; the container is cut short: 2 pictures lie "
            "past its end");
}

}  // namespace
}  // namespace kelvane::cli
