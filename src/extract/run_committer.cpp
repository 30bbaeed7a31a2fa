#include "extract/run_committer.h"

#include "extract/messages.h"
#include "extract/run.h"

namespace kelvane::extract {

RunCommitter::RunCommitter(RunHost& host, RunBudgets budgets, RunSummary& summary,
                           std::int64_t total)
    : host_(host), budgets_(budgets), summary_(summary), total_(total) {}

void RunCommitter::Skip(const PlannedEntry& entry) {
  Done(entry, true);
}

void RunCommitter::Made(const PlannedEntry& entry, output::EncodedPicture made) {
  budgets_.inflated.Charge(static_cast<std::uint64_t>(made.inflated));
  summary_.bytesInflated = budgets_.inflated.Charged();
  if (made.file) {
    budgets_.output.Charge(made.file->Size());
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
  Done(entry, made.outcome == output::PictureOutcome::NoRows);
}

void RunCommitter::Failed(const PlannedEntry&, std::exception_ptr error) {
  std::rethrow_exception(error);
}

void RunCommitter::Repeated(const PlannedEntry& entry,
                            std::optional<output::PictureOutcome> outcome) {
  ++summary_.repeated;
  // A picture that failed ended the run before any entry could repeat it.
  Done(entry, outcome == output::PictureOutcome::NoRows);
}

void RunCommitter::Done(const PlannedEntry& entry, bool skipped) {
  if (skipped) {
    ++summary_.skipped;
    host_.AppendLine(kSkipLine);
  }
  summary_.entries = entry.index + 1;
  host_.Progress(summary_.entries, total_);
}

}  // namespace kelvane::extract
