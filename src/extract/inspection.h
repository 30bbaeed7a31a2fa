// Looking into a container without writing anything: every entry the run would take, with its
// picture's kind, width and height, its file's name and what an extraction would do with it.
// The same planner as the run's decides each entry, and pixel blocks are inflated on the same
// worker threads; a damaged entry is reported and the inspection goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>

#include "extract/container.h"
#include "extract/entry_report.h"
#include "extract/run.h"
#include "extract/run_host.h"

namespace kelvane::extract {

// What an inspection found, in all.
// The pictures an extraction would write, by kind, and:
struct InspectionSummary : Counts {
  std::int64_t nothing = 0;         // pixel blocks that inflate to nothing to write
  std::int64_t failed = 0;          // entries whose picture cannot be made
  std::uint64_t storedBytes = 0;    // the files of the stored pictures
  std::uint64_t pixelBytes = 0;     // the pixels of the pixel blocks (their PNG files are not made)
  std::uint64_t inflatedBytes = 0;  // what the pixel blocks inflate to, those that fail too
  // The first entry at which an extraction would end, when one would.
  std::optional<Entry> endsAt;
  // A budget of the run (of its output, or of the bytes it inflates) was reached at `endsAt`:
  // nothing after it was looked at.
  bool stoppedAtBudget = false;
  bool completed = false;  // the container's header was read and its directory walked
};

class InspectionRun {
 public:
  // `host` must outlive the inspection; it gets ContainerRead, each EntryDone and the message
  // "file not found!", never a log line or an opened folder. The options of a run apply: its
  // threads, its selection of entries and its budgets. Against the budget of the output each
  // file counts as an extraction writes it: a pixel block's PNG file counts for more than it
  // can take, and is made and measured (not kept) once that could pass the budget.
  InspectionRun(std::filesystem::path source, RunHost& host, RunOptions options = {},
                std::stop_token stop = {});

  // Loads the source and walks its directory. Throws ECancelled when stopped and the errors of
  // loading the source and of the layout; nothing for a damaged entry.
  void Execute();
  const InspectionSummary& Summary() const { return summary_; }

  // Looks into `source`, a container in memory that outlives Execute, in place of reading the
  // source's path: the path only names it.
  void UseSource(std::span<const std::uint8_t> source) { given_ = source; }

 private:
  std::filesystem::path source_;
  RunHost& host_;
  RunOptions options_;
  std::stop_token stop_;
  InspectionSummary summary_;
  std::optional<std::span<const std::uint8_t>> given_;
};

}  // namespace kelvane::extract
