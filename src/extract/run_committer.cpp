#include "extract/run_committer.h"

#include "extract/messages.h"
#include "extract/reports.h"
#include "extract/run.h"
#include "platform/digest.h"
#include "platform/exceptions.h"

namespace kelvane::extract {

RunCommitter::RunCommitter(RunHost& host, platform::ByteBudget& output, RunSummary& summary,
                           std::int64_t total, bool keepNames, bool keepGoing)
    : host_(host),
      output_(output),
      summary_(summary),
      total_(total),
      keepNames_(keepNames),
      keepGoing_(keepGoing) {}

namespace {

// Whether `error` is the picture's own: its data cannot be made into its file. Anything else
// (a budget, a file that cannot be written, memory) is the run's.
bool IsPictureFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::Exception& e) {
    return e.Code() == Error::Code::Picture;
  } catch (...) {
    return false;
  }
}

}  // namespace

void RunCommitter::Skip(const PlannedEntry& entry) {
  CountMissing(entry.record, summary_);
  // When no reports are wanted none is built, and Through gets the skip flag directly; both ways
  // count and log the entry alike.
  if (host_.WantsEntryReports()) {
    Done(ReportOf(entry));
  } else {
    Through(entry.index, true);
  }
}

void RunCommitter::Made(const PlannedEntry& entry, output::EncodedPicture made) {
  std::uint64_t bytes = 0;
  if (made.kept) {
    bytes = made.keptBytes;
    ++summary_.kept;
    summary_.countWritten(entry.record.picture.kind);
  } else if (made.file) {
    bytes = made.file->Size();
    output_.Charge(bytes);
    made.file->Commit();
    summary_.bytesWritten = output_.Charged();
    summary_.countWritten(entry.record.picture.kind);
  }
  Entry report = ReportOf(entry);
  SetOutcome(report, made);
  if (report.action == Action::Write) {
    report.bytes = bytes;
    report.kept = made.kept;
    if (keepNames_) names_.insert(report.fileName);
  }
  if (!made.fileDigest.empty()) {
    report.digests = {std::move(made.dataDigest), std::move(made.fileDigest),
                      std::move(made.pixelsDigest)};
    const auto [first, isFirst] = firstWithFile_.try_emplace(report.digests.file, entry.index);
    if (!isFirst) report.duplicateOf = first->second;
    digestsOf_.emplace(entry.index, report.digests);
  } else if (!made.dataDigest.empty()) {
    report.digests.data = std::move(made.dataDigest);  // a picture that gives no file
  }
  Done(report);
}

void RunCommitter::Failed(const PlannedEntry& entry, std::exception_ptr error) {
  if (keepGoing_ && IsPictureFailure(error)) {
    if (!summary_.firstFailure) summary_.firstFailure = error;
    summary_.failures.push_back(FailureReportOf(entry, error));
    Done(summary_.failures.back());
    return;
  }
  summary_.failed = FailureReportOf(entry, error);
  if (host_.WantsEntryReports()) host_.EntryDone(*summary_.failed);
  std::rethrow_exception(error);
}

void RunCommitter::Repeated(const PlannedEntry& entry,
                            std::optional<output::PictureOutcome> outcome) {
  // A picture that failed ended the run before any entry could repeat it, unless the run keeps
  // going: the entry fails as the one it repeats did.
  Entry report = RepeatReportOf(entry, outcome);
  if (report.action == Action::Fail) {
    summary_.failures.push_back(report);  // counted as failed, as an inspection counts it
  } else {
    ++summary_.repeated;
  }
  if (const auto repeated = digestsOf_.find(entry.repeats); repeated != digestsOf_.end()) {
    report.digests = repeated->second;
    report.digests.data = platform::Sha256Text(entry.record.picture.data);  // its length may differ
  }
  Done(report);
}

void RunCommitter::Done(const Entry& report) {
  if (host_.WantsEntryReports()) host_.EntryDone(report);
  Through(report.index, report.action == Action::Skip);
}

void RunCommitter::Through(std::int64_t index, bool skipped) {
  if (skipped) {
    ++summary_.skipped;
    host_.AppendLine(kSkipLine);
  }
  ++summary_.taken;
  // A count, not an index: after entry 4 it is 5.
  summary_.walked = index + 1;
  host_.Progress(summary_.walked, total_);
}

}  // namespace kelvane::extract
