// What a run and a look say of each planned entry: its file's name, its report as planned, what
// became of its picture, and what the summaries count of it.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "extract/container.h"
#include "extract/entry_planner.h"
#include "extract/entry_report.h"
#include "output/picture_output.h"

namespace kelvane::extract {

// The file of a record that holds a picture: its name in the image folder.
std::string FileNameOf(const PictureRecord& record);

// The report of `entry` as planned: where it lies, its picture, and for an entry that holds no
// picture the skip and its reason. The caller sets what became of a picture.
Entry ReportOf(const PlannedEntry& entry);

// Sets in `report` what `made` says became of its picture: written, skipped for want of rows,
// or nothing to write.
void SetOutcome(Entry& report, const output::EncodedPicture& made);

// The report of `entry`, whose picture could not be made for `error`: a failure with the
// system's reason, or the message when there is none.
Entry FailureReportOf(const PlannedEntry& entry, std::exception_ptr error);

// The report of `entry`, which repeats a picture whose outcome was `outcome`: a repeat, the skip
// line again for a picture that gave no rows, or a failure for one that failed (nothing).
Entry RepeatReportOf(const PlannedEntry& entry, std::optional<output::PictureOutcome> outcome);

// Counts in `missing` the record's picture when its bytes are not in the source.
void CountMissing(const PictureRecord& record, Counts& missing);

}  // namespace kelvane::extract
