/*
 * Turns planned entries into the reports that are shown for them. ReportOf fills in what the plan
 * knows; SetOutcome then completes such a report from the encoded picture, while FailureReportOf
 * and RepeatReportOf start from ReportOf themselves and replace its action. CountMissing stands
 * apart and only adds to counters.
 */
#include "extract/reports.h"

#include "extract/messages.h"
#include "extract/picture_name.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

std::string FileNameOf(const PictureRecord& record) {
  const output::Picture& picture = record.picture;
  return FileNameOf(picture.width, record.dataStart, picture.kind);
}

Entry ReportOf(const PlannedEntry& entry) {
  Entry report;
  report.action = Action::Skip;  // until what became of its picture is set
  const PictureRecord& record = entry.record;
  report.index = entry.index;
  report.dataStart = record.dataStart;
  report.dataLength = record.dataLength;
  report.holdsPicture = record.holdsPicture;
  // Returns early, so width, kind, file name and repeats keep their defaults in the report of an
  // entry without a picture.
  if (!record.holdsPicture) {
    report.action = Action::Skip;
    // The length alone picks the reason: 10 data bytes are reported as too short, 11 as lying
    // outside the source.
    report.reason = record.dataLength <= 10
                        ? platform::FormatText(kEntryTooShort, {std::to_string(record.dataLength)})
                        : std::string(kEntryOutside);
    return report;
  }
  report.width = record.picture.width;
  report.kind = record.picture.kind;
  report.fileName = FileNameOf(record);
  report.repeats = entry.repeats;
  return report;
}

// Adds to the counters without resetting them, so calls for many records add up; a record raises
// at most one of the two.
void CountMissing(const PictureRecord& record, Counts& missing) {
  if (record.missing == PictureRecord::Missing::PastEnd) ++missing.pastEnd;
  if (record.missing == PictureRecord::Missing::BeforeStart) ++missing.beforeStart;
}

// Expects a report from ReportOf, since the reason for missing rows quotes the width already set
// there.
void SetOutcome(Entry& report, const output::EncodedPicture& made) {
  report.height = made.height;
  switch (made.outcome) {
    case output::PictureOutcome::Written:
      report.action = Action::Write;
      break;
    case output::PictureOutcome::NoRows:
      report.action = Action::Skip;
      report.reason = platform::FormatText(
          kEntryNoRows, {std::to_string(report.width), std::to_string(made.inflated)});
      break;
    case output::PictureOutcome::NoFile:
      report.action = Action::Nothing;
      report.reason = platform::FormatText(kEntryNothing, {std::to_string(made.inflated)});
      break;
  }
}

Entry FailureReportOf(const PlannedEntry& entry, std::exception_ptr error) {
  Entry report = ReportOf(entry);
  report.action = Action::Fail;
  // Rethrowing is how the stored error gets its type back, so `error` must not be null. An
  // exception of neither type below passes on to the caller.
  try {
    std::rethrow_exception(error);
  } catch (const platform::Exception& e) {
    report.reason = e.Reason().empty() ? e.Message() : e.Reason();
  } catch (const std::exception& e) {
    report.reason = e.what();
  }
  return report;
}

// An empty `outcome` means that the earlier picture failed, and the reason then names that entry's
// index. A repeat of missing rows is a skip without a reason text, and a repeat of a picture that
// gave no file still counts as a repeat.
Entry RepeatReportOf(const PlannedEntry& entry, std::optional<output::PictureOutcome> outcome) {
  Entry report = ReportOf(entry);
  if (!outcome) {
    report.action = Action::Fail;
    report.reason = platform::FormatText(kEntryRepeatsFailure, {std::to_string(entry.repeats)});
  } else if (*outcome == output::PictureOutcome::NoRows) {
    report.action = Action::Skip;
  } else {
    report.action = Action::Repeat;
  }
  return report;
}

}  // namespace kelvane::extract
