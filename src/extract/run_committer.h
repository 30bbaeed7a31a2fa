// The end of a picture's way in an extraction: in directory order, each picture's file is
// charged to the run's budget and put in place under its name, and the log's skip lines, the
// progress and the summary are kept.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "extract/run_host.h"
#include "extract/walk.h"
#include "platform/byte_budget.h"

namespace kelvane::extract {

struct RunSummary;

class RunCommitter final : public EntrySink {
 public:
  // All must outlive the committer. Each file is charged to `output`, the run's budget of the
  // bytes of its files. `total` is the number of entries, for the progress.
  // With `keepNames`, the names of the files written or kept are kept, for Wrote. With
  // `keepGoing`, a picture that cannot be made (Error::Code::Picture) is reported and counted in
  // summary.failures, and the walk goes on.
  RunCommitter(RunHost& host, platform::ByteBudget& output, RunSummary& summary, std::int64_t total,
               bool keepNames = false, bool keepGoing = false);

  void Skip(const PlannedEntry& entry) override;
  // Throws EOutputBudget when the picture does not fit in the budget, and EFCreateError or
  // EWriteError when its file cannot be put in place.
  void Made(const PlannedEntry& entry, output::EncodedPicture made) override;
  // An extraction ends at its first failing picture: rethrows `error`, unless it keeps going
  // past a picture that cannot be made.
  void Failed(const PlannedEntry& entry, std::exception_ptr error) override;
  void Repeated(const PlannedEntry& entry, std::optional<output::PictureOutcome> outcome) override;
  // Whether the run wrote or kept the file `name`, of those it was through with (keepNames).
  bool Wrote(const std::string& name) const { return names_.contains(name); }

 private:
  // The entry is through: its report, when the host wants it, and Through.
  void Done(const Entry& report);
  // Entry `index` is through: a skip line for an entry that gave no picture, and the progress.
  void Through(std::int64_t index, bool skipped);

  RunHost& host_;
  platform::ByteBudget& output_;
  RunSummary& summary_;
  std::int64_t total_;
  bool keepNames_;
  bool keepGoing_;
  // With digests: those of each file written, by entry, for the entries that repeat it, and the
  // first entry of each file's bytes.
  std::unordered_map<std::int64_t, Digests> digestsOf_;
  std::unordered_map<std::string, std::int64_t> firstWithFile_;
  std::unordered_set<std::string> names_;  // of the files written or kept
};

}  // namespace kelvane::extract
