#include "extract/run_committer.h"

#include "extract/messages.h"
#include "extract/run.h"
#include "platform/exceptions.h"

namespace kelvane::extract {

RunCommitter::RunCommitter(RunHost& host, RunBudgets budgets, RunSummary& summary,
                           std::int64_t total)
    : host_(host), budgets_(budgets), summary_(summary), total_(total) {}

void RunCommitter::Skip(const PlannedEntry& entry) {
  if (host_.WantsEntryReports()) {
    Done(ReportOf(entry));
  } else {
    Through(entry.index, true);
  }
}

void RunCommitter::Made(const PlannedEntry& entry, output::EncodedPicture made) {
  budgets_.inflated.Charge(static_cast<std::uint64_t>(made.inflated));
  summary_.bytesInflated = budgets_.inflated.Charged();
  std::uint64_t bytes = 0;
  if (made.file) {
    bytes = made.file->Size();
    budgets_.output.Charge(bytes);
    made.file->Commit();
    summary_.bytesWritten = budgets_.output.Charged();
    switch (entry.record.picture.kind) {
      case output::PictureKind::PixelBlock:
        ++summary_.pngFromBlocks;
        break;
      case output::PictureKind::StoredPng:
        ++summary_.storedPng;
        break;
      case output::PictureKind::Unknown:
        ++summary_.unknown;
        break;
    }
  }
  EntryReport report = ReportOf(entry);
  SetOutcome(report, made);
  if (report.action == EntryReport::Action::Write) report.bytes = bytes;
  Done(report);
}

void RunCommitter::Failed(const PlannedEntry& entry, std::exception_ptr error) {
  EntryReport report = ReportOf(entry);
  report.action = EntryReport::Action::Fail;
  try {
    std::rethrow_exception(error);
  } catch (const platform::Exception& e) {
    report.reason = e.Reason().empty() ? e.Message() : e.Reason();
  } catch (const std::exception& e) {
    report.reason = e.what();
  }
  summary_.failed = report;
  if (host_.WantsEntryReports()) host_.EntryDone(report);
  std::rethrow_exception(error);
}

void RunCommitter::Repeated(const PlannedEntry& entry,
                            std::optional<output::PictureOutcome> outcome) {
  ++summary_.repeated;
  EntryReport report = ReportOf(entry);
  report.action = EntryReport::Action::Repeat;
  // A picture that failed ended the run before any entry could repeat it; one that gave no
  // rows gives the skip line again.
  if (outcome == output::PictureOutcome::NoRows) report.action = EntryReport::Action::Skip;
  Done(report);
}

void RunCommitter::Done(const EntryReport& report) {
  if (host_.WantsEntryReports()) host_.EntryDone(report);
  Through(report.index, report.action == EntryReport::Action::Skip);
}

void RunCommitter::Through(std::int64_t index, bool skipped) {
  if (skipped) {
    ++summary_.skipped;
    host_.AppendLine(kSkipLine);
  }
  ++summary_.taken;
  summary_.entries = index + 1;
  host_.Progress(summary_.entries, total_);
}

}  // namespace kelvane::extract
