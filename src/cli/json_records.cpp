/*
 * Builds the JSON records of a run, each as an object whose keys keep the order they are set in,
 * and turns it into one line of text. Container and summary records begin with Start and so share
 * type, schema, mode and source, while an entry record has only its type and its own fields. What
 * does not apply is left out, not written as null. Nothing is kept between calls, so the order of
 * the records is up to the caller.
 */
#include "cli/json_records.h"

#include <algorithm>

#include "cli/json_text.h"
#include "extract/words.h"
#include "platform/text.h"
#include "version/version.h"

namespace kelvane::cli {
namespace {

Json Start(std::string_view type, const JsonSource& source) {
  Json record;
  record["type"] = type;
  record["schema"] = kJsonSchema;
  record["mode"] = source.mode;
  PutText(record, "source", source.source);
  return record;
}

}  // namespace

std::string ContainerRecord(const JsonSource& source, const extract::ContainerHeader* header,
                            std::uint64_t sourceSize) {
  Json record = Start("container", source);
  record["program"] = "kelvane-extract";
  record["version"] = kelvane::ProjectVersion();
  // Without a header, sourceSize is dropped too: a reader finds no "bytes" key, not a size of 0.
  if (header == nullptr) return Line(record);
  record["bytes"] = sourceSize;
  record["header"] = {{"marker", header->marker},  {"base", header->base},
                      {"size", header->size},      {"pheader", header->pheader},
                      {"delta", header->delta},    {"offset", header->offset},
                      {"picbase", header->picbase}};
  record["entries"] = extract::PictureCount(*header);
  return Line(record);
}

std::string EntryRecord(const extract::EntryReport& report) {
  Json record;
  record["type"] = "entry";
  record["index"] = report.index;
  record["start"] = report.dataStart;
  record["length"] = report.dataLength;
  record["action"] = extract::ActionWord(report.action);
  if (report.holdsPicture) {
    record["width"] = report.width;
    // A picture may have no known height; its record then gives the width alone.
    if (report.height) record["height"] = *report.height;
    record["kind"] = extract::KindWord(report.kind);
    record["name"] = report.fileName;
  }
  if (report.bytes) record["bytes"] = *report.bytes;
  if (report.pixelBytes) record["pixel_bytes"] = *report.pixelBytes;
  // The index in `repeats` is written for a Repeat only, so a reader never takes it for a fact
  // about other entries.
  if (report.action == extract::EntryReport::Action::Repeat) record["repeats"] = report.repeats;
  if (!report.reason.empty()) PutText(record, "reason", report.reason);
  return Line(record);
}

namespace {

// The start of a summary: what became of the entries, by what is counted of both an extraction
// and a look into a container.
template <class Summary>
Json StartSummary(const JsonSource& source, bool completed, const Summary& s, std::int64_t taken) {
  Json record = Start("summary", source);
  record["completed"] = completed;
  record["entries"] = s.totalEntries;
  record["taken"] = taken;
  // After a look into a container these count what an extraction would write, under the same keys.
  record["written"] = {{"block", s.pngFromBlocks}, {"png", s.storedPng}, {"unknown", s.unknown}};
  record["skipped"] = s.skipped;
  record["repeated"] = s.repeated;
  record["outside"] = s.Missing();
  if (s.Missing() > 0) record["damage"] = extract::DamageText(s);
  return record;
}

void PutEnd(Json& record, const extract::EntryReport& end) {
  // The object must stand before PutText adds to it: "reason", and "reason_base64" if needed, then
  // land inside ends_at, not beside it.
  record["ends_at"] = {{"index", end.index}, {"start", end.dataStart}};
  PutText(record["ends_at"], "reason", end.reason);
}

}  // namespace

std::string RunSummaryRecord(const JsonSource& source, const RunEnd& end) {
  // The caller must set `summary`, which is null by default: it is dereferenced unchecked.
  const extract::RunSummary& s = *end.summary;
  Json record = StartSummary(source, s.completed, s, s.taken);
  record["bytes"] = s.bytesWritten;
  record["inflated_bytes"] = s.bytesInflated;
  // `failed` is the entry the run ended at; in an InspectionSummary that part is played by endsAt,
  // and its `failed` goes out as a plain value.
  if (s.failed) PutEnd(record, *s.failed);
  if (!end.error.empty()) PutText(record, "error", end.error);
  if (!end.reason.empty()) PutText(record, "reason", end.reason);
  if (!end.folder.empty()) PutText(record, "folder", end.folder);
  if (!end.gallery.empty()) PutText(record, "gallery", end.gallery);
  return Line(record);
}

std::string InspectionSummaryRecord(const JsonSource& source, const extract::InspectionSummary& s,
                                    std::string_view error) {
  // Stricter than s.completed: a look that went through the whole directory but met an entry that
  // would end an extraction, or that has an error, is recorded as not completed.
  Json record = StartSummary(source, s.completed && !s.endsAt && error.empty(), s, s.taken);
  record["nothing"] = s.nothing;
  record["failed"] = s.failed;
  record["bytes"] = s.storedBytes;
  record["pixel_bytes"] = s.pixelBytes;
  record["inflated_bytes"] = s.inflatedBytes;
  if (s.endsAt) PutEnd(record, *s.endsAt);
  if (s.stoppedAtBudget) record["stopped_at_budget"] = true;
  if (!error.empty()) PutText(record, "error", error);
  return Line(record);
}

}  // namespace kelvane::cli
