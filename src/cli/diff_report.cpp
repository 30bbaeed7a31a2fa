/*
 * Builds the JSON Lines of a comparison, and picks the name a difference goes by. DiffRecords
 * returns a record of both sides, then the differences, then the summary, as lines for the caller
 * to write in that order. DiffTroubleRecord takes the place of all of them when there is no
 * comparison to show. Both end in a "diff_summary" record, so a reader tells failure by its
 * "error" key.
 */
#include "cli/diff_report.h"

#include "cli/json_records.h"
#include "cli/json_text.h"
#include "cli/messages.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

// The kinds counted in the summary, each under its own key even at 0; a kind missing from this
// list would get no count.
constexpr Change kChanges[] = {Change::Same,      Change::Changed, Change::Moved,
                               Change::Reencoded, Change::Added,   Change::Removed};

Json EntryJson(const Entry& entry) {
  Json record;
  // A negative index means that the entry has none: the key is left out.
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
  // Empty unless digests were asked for, and then the key is left out.
  if (!side.sha256.empty()) record["sha256"] = side.sha256;
  return record;
}

}  // namespace

// At least one side must be set. The reference points into `difference`, so it is good only as
// long as that lives.
const std::string& DifferenceName(const Difference& difference) {
  return difference.after ? difference.after->fileName : difference.before->fileName;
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
    // Filters the records but not the summary: of 10 pictures with 8 the same, 2 records are
    // written without `all`, while "entries" still says 10.
    if (d.change == Change::Same && !all) continue;
    Json record;
    record["type"] = "difference";
    record["change"] = ChangeName(d.change);
    // An added or a removed picture has one side only, and the key of the other is left out.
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
