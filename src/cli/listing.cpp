/*
 * Formats what a listing and a test print, from entry reports and the summary of a look; it prints
 * nothing itself. A listing is the heading, a row for each report and the totals; a test has a
 * line for a troublesome entry and a verdict. Both last lines share the wording of where an
 * extraction would end and of the damage. The functions keep no state, so rows can be made as the
 * reports come.
 */
#include "cli/listing.h"

#include <cstdio>

#include "cli/messages.h"
#include "extract/words.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;
using platform::GroupedThousands;

std::string Grouped(std::int64_t count) {
  return GroupedThousands(static_cast<std::uint64_t>(count));
}

// Where an extraction would end, and whether the look stopped there (`stopped`, said after it).
std::string WouldEnd(const extract::InspectionSummary& s, std::string_view stopped) {
  // Callers check endsAt first; it is dereferenced here.
  std::string text = FormatText(kWouldEndAt, {std::to_string(s.endsAt->index)});
  if (s.stoppedAtBudget) text += stopped;
  return text;
}

// The damage of a container, after what was said before it; nothing when there is none.
std::string Damage(const extract::InspectionSummary& s) {
  const std::string damage = extract::DamageText(s);
  return damage.empty() ? damage : FormatText(kAndThen, {damage});
}

}  // namespace

std::string ListingHeading() {
  char line[128];
  // These widths must match both formats in ListingRow, or the heading no longer stands over its
  // columns. data() is read as a C string, so each column text must be a whole literal.
  std::snprintf(line, sizeof line, "%8s %11s %9s %5s %7s %-7s %-22s %s", kColumnIndex.data(),
                kColumnStart.data(), kColumnLength.data(), kColumnWidth.data(),
                kColumnHeight.data(), kColumnKind.data(), kColumnName.data(), kColumnAction.data());
  return line;
}

std::string ListingRow(const extract::EntryReport& report) {
  char fixed[128];
  if (report.holdsPicture) {
    const std::string height = report.height ? std::to_string(*report.height) : "-";
    // The columns take 76 characters with the last space. A longer name pushes the rest to the
    // right, and snprintf cuts at 127 characters instead of overrunning the buffer.
    std::snprintf(fixed, sizeof fixed, "%8lld %11d %9d %5d %7s %-7s %-22s ",
                  static_cast<long long>(report.index), report.dataStart, report.dataLength,
                  report.width, height.c_str(), std::string(extract::KindWord(report.kind)).c_str(),
                  report.fileName.c_str());
  } else {
    std::snprintf(fixed, sizeof fixed, "%8lld %11d %9d %5s %7s %-7s %-22s ",
                  static_cast<long long>(report.index), report.dataStart, report.dataLength, "-",
                  "-", "-", "-");
  }
  std::string line = fixed;
  // The action and the reason are appended to the string, outside the buffer, so their length is
  // not limited.
  line += extract::ActionWord(report.action);
  if (report.action == extract::EntryReport::Action::Repeat) {
    line += FormatText(kOfEntry, {std::to_string(report.repeats)});
  }
  if (!report.reason.empty()) line += FormatText(kBecause, {report.reason});
  return line;
}

std::string ListingTotals(const extract::InspectionSummary& s) {
  const std::string end =
      s.endsAt ? WouldEnd(s, kWhereListingStopped) : std::string(kWouldRunToEnd);
  // The nine values must stay in the order of the nine %s in kListingTotals.
  return FormatText(kListingTotals,
                    {Counted(s.taken, kEntryWords), Counted(s.pngFromBlocks, kPixelBlockWords),
                     Counted(s.storedPng, kStoredPngWords), Counted(s.unknown, kUnknownWords),
                     Grouped(s.skipped), Grouped(s.repeated), GroupedThousands(s.storedBytes),
                     GroupedThousands(s.pixelBytes), end}) +
         Damage(s);
}

std::string TestLine(std::string_view source, const extract::EntryReport& report) {
  using Action = extract::EntryReport::Action;
  // A skipped entry gets its line with or without --strict, though only --strict makes the test
  // fail for it.
  if (report.action != Action::Fail && report.action != Action::Skip) return {};
  const std::string why =
      report.action == Action::Skip ? FormatText(kSkippedBecause, {report.reason}) : report.reason;
  return FormatText(kTestLine, {source, extract::EntryPlace(report), why});
}

bool TestFails(const extract::InspectionSummary& s, bool strict) {
  // With 3 entries skipped and nothing else wrong, the test passes, and fails under --strict.
  return s.endsAt || s.Missing() > 0 || (strict && s.skipped > 0);
}

std::string TestVerdict(std::string_view source, const extract::InspectionSummary& s, bool strict) {
  std::string verdict;
  // The branches follow the conditions of TestFails, so the OK text is reached exactly when
  // TestFails is false; change both together. An early end comes first because its text can carry
  // the damage as well.
  if (s.endsAt) {
    verdict = WouldEnd(s, kRestNotTested) + Damage(s);
  } else if (s.Missing() > 0) {
    verdict = extract::DamageText(s);
  } else if (strict && s.skipped > 0) {
    verdict = FormatText(kWouldSkip, {Counted(s.skipped, kEntryWords)});
  } else {
    verdict = FormatText(kTestOk, {Counted(s.taken, kEntryWords), Grouped(s.skipped)});
  }
  return FormatText(kVerdictLine, {source, verdict});
}

}  // namespace kelvane::cli
