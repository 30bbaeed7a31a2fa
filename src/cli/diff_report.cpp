#include "cli/diff_report.h"

#include <cstdio>

#include "cli/json_records.h"
#include "cli/json_text.h"
#include "cli/messages.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

constexpr Change kChanges[] = {Change::Same,      Change::Changed, Change::Moved,
                               Change::Reencoded, Change::Added,   Change::Removed};

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 100.0 * share);
  return text;
}

Json EntryJson(const Entry& entry) {
  Json record;
  if (entry.index >= 0) record["index"] = entry.index;
  record["start"] = entry.dataStart;
  record["width"] = entry.width;
  record["kind"] = KindName(entry.kind);
  record["name"] = entry.fileName;
  return record;
}

Json SideJson(const VersionSide& side) {
  Json record;
  PutText(record, "path", platform::PathText(side.path));
  record["kind"] = VersionKindName(side.kind);
  if (!side.sha256.empty()) record["sha256"] = side.sha256;
  return record;
}

}  // namespace

const std::string& DifferenceName(const Difference& difference) {
  return difference.after ? difference.after->fileName : difference.before->fileName;
}

std::string DifferenceLine(const Difference& d) {
  const std::string change = ChangeName(d.change);
  std::string line =
      d.before && d.after
          ? FormatText(kDiffPairLine, {change, d.before->fileName, d.after->fileName})
          : FormatText(kDiffOneLine, {change, DifferenceName(d)});
  if (d.pixels) {
    const PixelDifference& p = *d.pixels;
    line += FormatText(kDiffBecause,
                       {FormatText(kDiffPixels, {Counted(p.pixels, kPixelWords), Percent(p.share),
                                                 std::to_string(p.width), std::to_string(p.height),
                                                 std::to_string(p.left), std::to_string(p.top),
                                                 std::to_string(p.largest)})});
  } else if (!d.reason.empty()) {
    line += FormatText(kDiffBecause, {d.reason});
  }
  return line;
}

std::string DiffSummaryLine(const Comparison& comparison) {
  std::string counts;
  for (const Change change : kChanges) {
    const std::int64_t n = comparison.count(change);
    if (n == 0 && change != Change::Same) continue;
    if (!counts.empty()) counts += ", ";
    counts += platform::GroupedThousands(static_cast<std::uint64_t>(n)) + " " + ChangeName(change);
  }
  return FormatText(
      kDiffSummary,
      {Counted(static_cast<std::int64_t>(comparison.differences.size()), kEntryWords), counts});
}

std::vector<std::string> DiffRecords(const Comparison& comparison, bool all) {
  std::vector<std::string> lines;
  Json start;
  start["type"] = "diff";
  start["schema"] = kJsonSchema;
  start["program"] = "kelvane-diff";
  start["version"] = kelvane::Version();
  start["old"] = SideJson(comparison.before);
  start["new"] = SideJson(comparison.after);
  lines.push_back(Line(start));
  for (const Difference& d : comparison.differences) {
    if (d.change == Change::Same && !all) continue;
    Json record;
    record["type"] = "difference";
    record["change"] = ChangeName(d.change);
    if (d.before) record["old"] = EntryJson(*d.before);
    if (d.after) record["new"] = EntryJson(*d.after);
    if (d.pixels) {
      const PixelDifference& p = *d.pixels;
      record["pixels"] = {
          {"count", p.pixels},
          {"share", p.share},
          {"box", {{"left", p.left}, {"top", p.top}, {"width", p.width}, {"height", p.height}}},
          {"largest", p.largest}};
    }
    if (!d.reason.empty()) PutText(record, "reason", d.reason);
    lines.push_back(Line(record));
  }
  Json summary;
  summary["type"] = "diff_summary";
  summary["entries"] = comparison.differences.size();
  for (const Change change : kChanges) summary[ChangeName(change)] = comparison.count(change);
  summary["differs"] = comparison.differs();
  lines.push_back(Line(summary));
  return lines;
}

std::string DiffTroubleRecord(const std::string& error, const std::string& reason) {
  Json record;
  record["type"] = "diff_summary";
  PutText(record, "error", error);
  if (!reason.empty()) PutText(record, "reason", reason);
  return Line(record);
}

}  // namespace kelvane::cli
