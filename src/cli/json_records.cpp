/*
 * Turns what a run or a look found into JSON text, one finished line a call. Each public builder
 * starts a record, adds its fields in the order they are to stand, and ends in Line. The container
 * record and both summaries begin in Start, so they carry the same schema, mode and source; an
 * entry's record carries none of these. No state is kept between calls, and printing is left to
 * the caller. Most fields that do not apply are left out rather than written as null.
 */
#include "cli/json_records.h"

#include <algorithm>

#include "cli/json_text.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

// The record keeps its fields in the order they are put in, so "type" comes first on the line.
Json Start(std::string_view type, const JsonSource& source) {
  Json record;
  record["type"] = type;
  record["schema"] = kJsonSchema;
  record["mode"] = source.mode;
  PutText(record, "source", source.source);
  return record;
}

}  // namespace

std::string ContainerRecord(const JsonSource& source, const ContainerInfo* info) {
  Json record = Start("container", source);
  record["program"] = "kelvane-extract";
  record["version"] = kelvane::Version();
  // Program and version are in by now, so a source that could not be read still gives a whole
  // record.
  if (info == nullptr) return Line(record);
  const Header& header = info->header;
  record["bytes"] = info->sourceBytes;
  // A braced list in which every element is a pair led by a string becomes a JSON object; one
  // element of another shape would make it an array.
  record["header"] = {{"marker", header.marker},  {"base", header.base},
                      {"size", header.size},      {"pheader", header.pheader},
                      {"delta", header.delta},    {"offset", header.offset},
                      {"picbase", header.picbase}};
  record["entries"] = info->entries;
  return Line(record);
}

std::string EntryRecord(const Entry& entry) {
  // An entry with no action set counts as one to be written, as in ListingRow.
  const Action action = entry.action.value_or(Action::Write);
  Json record;
  record["type"] = "entry";
  record["index"] = entry.index;
  record["start"] = entry.dataStart;
  record["length"] = entry.dataLength;
  record["action"] = ActionName(action);
  if (entry.holdsPicture) {
    record["width"] = entry.width;
    if (entry.height) record["height"] = *entry.height;
    record["kind"] = KindName(entry.kind);
    record["name"] = entry.fileName;
  }
  // These test for presence, not for zero: a known size of 0 is still written.
  if (entry.bytes) record["bytes"] = *entry.bytes;
  if (entry.pixelBytes) record["pixel_bytes"] = *entry.pixelBytes;
  if (action == Action::Repeat) record["repeats"] = entry.repeats;
  if (!entry.reason.empty()) PutText(record, "reason", entry.reason);
  if (entry.kept) record["kept"] = true;
  return Line(record);
}

namespace {

// The start of a summary: what became of the entries, by what is counted of both an extraction
// and a look into a container.
Json StartSummary(const JsonSource& source, bool completed, const Counts& c) {
  Json record = Start("summary", source);
  record["completed"] = completed;
  record["entries"] = c.totalEntries;
  record["taken"] = c.taken;
  record["written"] = {{"block", c.pngFromBlocks}, {"png", c.storedPng}, {"unknown", c.unknown}};
  record["skipped"] = c.skipped;
  record["repeated"] = c.repeated;
  // "outside" is told even when it is 0, "damage" only when there is some.
  record["outside"] = c.missing();
  if (c.missing() > 0) record["damage"] = kelvane::DamageText(c);
  return record;
}

// The object is assigned first and the reason put into it afterwards; the other way round, the
// assignment would wipe the reason out.
void PutEnd(Json& record, const Entry& end) {
  record["ends_at"] = {{"index", end.index}, {"start", end.dataStart}};
  PutText(record["ends_at"], "reason", end.reason);
}

}  // namespace

// `end.summary` must be set, for it is read at once. "completed" rests on `error` alone, so
// skipped pictures leave it true.
std::string RunSummaryRecord(const JsonSource& source, const RunEnd& end) {
  const ExtractSummary& s = *end.summary;
  Json record = StartSummary(source, end.error.empty(), s.counts);
  record["bytes"] = s.bytesWritten;
  record["inflated_bytes"] = s.bytesInflated;
  if (s.failed) PutEnd(record, *s.failed);
  // Under keepGoing a count of 0 is written too, so its absence means that the mode was off.
  if (end.keepGoing) record["failed"] = s.failures.size();
  if (!end.error.empty()) PutText(record, "error", end.error);
  if (!end.reason.empty()) PutText(record, "reason", end.reason);
  if (!end.folder.empty()) PutText(record, "folder", end.folder);
  if (!end.gallery.empty()) PutText(record, "gallery", end.gallery);
  if (end.update) {
    record["kept"] = s.kept;
    record["removed"] = s.removed;
  }
  return Line(record);
}

// Here "completed" needs both no end on the way and no error, and "bytes" are those stored in the
// container, not those written.
std::string InspectionSummaryRecord(const JsonSource& source, const Inspection& found,
                                    std::string_view error, std::string_view reason) {
  Json record = StartSummary(source, !found.endsAt && error.empty(), found.counts);
  record["nothing"] = found.nothing;
  record["failed"] = found.failed;
  record["bytes"] = found.storedBytes;
  record["pixel_bytes"] = found.pixelBytes;
  record["inflated_bytes"] = found.inflatedBytes;
  if (found.ending) PutEnd(record, *found.ending);
  if (found.stoppedAtBudget) record["stopped_at_budget"] = true;
  if (!error.empty()) PutText(record, "error", error);
  if (!reason.empty()) PutText(record, "reason", reason);
  return Line(record);
}

}  // namespace kelvane::cli
