/*
 * Lays out in plain text what a look into a container found, as a table or as the lines of a test.
 * A listing is the heading, a row for each entry and the totals; a test is TestLine for each
 * entry, then TestVerdict, with TestFails giving the result apart from the words. Both ways tell
 * an early end through WouldEnd and damage through the same library text. The functions return
 * strings without a newline and keep no state.
 */
#include "cli/listing.h"

#include <cstdio>

#include "cli/messages.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;
using platform::GroupedThousands;

// `count` must not be negative: the cast would turn -1 into 18,446,744,073,709,551,615.
std::string Grouped(std::int64_t count) {
  return GroupedThousands(static_cast<std::uint64_t>(count));
}

// Where an extraction would end, and whether the look stopped there (`stopped`, said after it).
std::string WouldEnd(const Inspection& found, std::string_view stopped) {
  // `endsAt` must hold a value; both callers test it first.
  std::string text = FormatText(kWouldEndAt, {std::to_string(*found.endsAt)});
  if (found.stoppedAtBudget) text += stopped;
  return text;
}

// The damage of a container, after what was said before it; nothing when there is none.
std::string Damage(const Inspection& found) {
  const std::string damage = kelvane::DamageText(found.counts);
  return damage.empty() ? damage : FormatText(kAndThen, {damage});
}

}  // namespace

std::string ListingHeading() {
  char line[128];
  // The widths and the blanks between them add up to 76 characters before the action, as in both
  // formats of ListingRow; change all three together. The names are passed by data(), so each must
  // end in a NUL, as a literal does.
  std::snprintf(line, sizeof line, "%8s %11s %9s %5s %7s %-7s %-22s %s", kColumnIndex.data(),
                kColumnStart.data(), kColumnLength.data(), kColumnWidth.data(),
                kColumnHeight.data(), kColumnKind.data(), kColumnName.data(), kColumnAction.data());
  return line;
}

std::string ListingRow(const Entry& entry) {
  char fixed[128];
  if (entry.holdsPicture) {
    const std::string height = entry.height ? std::to_string(*entry.height) : "-";
    std::snprintf(fixed, sizeof fixed, "%8lld %11d %9d %5d %7s %-7s %-22s ",
                  static_cast<long long>(entry.index), entry.dataStart, entry.dataLength,
                  entry.width, height.c_str(), KindName(entry.kind).c_str(),
                  entry.fileName.c_str());
  } else {
    // The numbers of a picture become strings here, so "-" fills the same widths and the action
    // still starts in the same column.
    std::snprintf(fixed, sizeof fixed, "%8lld %11d %9d %5s %7s %-7s %-22s ",
                  static_cast<long long>(entry.index), entry.dataStart, entry.dataLength, "-", "-",
                  "-", "-");
  }
  const Action action = entry.action.value_or(Action::Write);
  // Only the fixed columns go through the buffer, where snprintf cuts what does not fit; the
  // action and a reason of any length are appended to the string whole.
  std::string line = fixed;
  line += ActionName(action);
  if (action == Action::Repeat) line += FormatText(kOfEntry, {std::to_string(entry.repeats)});
  if (!entry.reason.empty()) line += FormatText(kBecause, {entry.reason});
  return line;
}

std::string ListingTotals(const Inspection& found) {
  const Counts& c = found.counts;
  const std::string end =
      found.endsAt ? WouldEnd(found, kWhereListingStopped) : std::string(kWouldRunToEnd);
  // Nine arguments for the nine places of kListingTotals, in its order. Those made by Counted
  // bring their own nouns; skipped and repeated are bare numbers, since the template names them.
  return FormatText(kListingTotals,
                    {Counted(c.taken, kEntryWords), Counted(c.pngFromBlocks, kPixelBlockWords),
                     Counted(c.storedPng, kStoredPngWords), Counted(c.unknown, kUnknownWords),
                     Grouped(c.skipped), Grouped(c.repeated), GroupedThousands(found.storedBytes),
                     GroupedThousands(found.pixelBytes), end}) +
         Damage(found);
}

std::string TestLine(std::string_view source, const Entry& entry) {
  // An entry with no action set equals neither value, so it gives "" as well.
  if (entry.action != Action::Fail && entry.action != Action::Skip) return {};
  const std::string why =
      entry.action == Action::Skip ? FormatText(kSkippedBecause, {entry.reason}) : entry.reason;
  return FormatText(kTestLine, {source, EntryPlace(entry), why});
}

bool TestFails(const Inspection& found, bool strict) {
  return !(strict ? found.passesStrictly : found.passes);
}

std::string TestVerdict(std::string_view source, const Inspection& found, bool strict) {
  const Counts& c = found.counts;
  std::string verdict;
  // The first case that holds gives the verdict: an early end, then pictures outside the source,
  // then skipped entries under --strict. Damage is added to an early end because the second case
  // is not reached then.
  if (found.endsAt) {
    verdict = WouldEnd(found, kRestNotTested) + Damage(found);
  } else if (c.missing() > 0) {
    verdict = kelvane::DamageText(c);
  } else if (strict && c.skipped > 0) {
    verdict = FormatText(kWouldSkip, {Counted(c.skipped, kEntryWords)});
  } else {
    verdict = FormatText(kTestOk, {Counted(c.taken, kEntryWords), Grouped(c.skipped)});
  }
  return FormatText(kVerdictLine, {source, verdict});
}

}  // namespace kelvane::cli
