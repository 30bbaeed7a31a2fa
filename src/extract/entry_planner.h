// Planning the walk over a directory: what becomes of each entry, decided once, as the entry is
// read, for an extraction and for an inspection alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "extract/container.h"
#include "extract/entry_report.h"
#include "output/picture_output.h"

namespace kelvane::extract {

// What the walk does with one directory entry: its step, decided before anything of it is made
// (what an extraction then does with it is its kelvane::Action).
struct PlannedEntry {
  enum class Step : std::uint8_t {
    Skip,     // the entry holds no picture: the skip line
    Picture,  // its picture is made into its file
    // The entry names the same file as entry `repeats` with the same bytes (the same data
    // start, width and length): that picture's outcome is taken again, and nothing is made.
    Repeat,
    // A pixel block at the data start and width of entry `repeats`, with another length. Once
    // `repeats` is made it is known whether this entry's data holds all that the stream took:
    // then it makes the same file, a repeat; else it is made as a picture of its own.
    RepeatIfCovered,
  };
  Step step = Step::Skip;
  std::int64_t index = 0;     // its place in the directory, from 0
  std::int64_t repeats = -1;  // Repeat, RepeatIfCovered: the entry whose picture it repeats
  PictureRecord record;
};

// Which entries a walk takes.
class EntrySelection {
 public:
  virtual ~EntrySelection() = default;
  virtual bool Takes(std::int64_t index, const PictureRecord& record) const = 0;
  // The highest index the selection names by number, which must lie in the directory; -1 when
  // it names none.
  virtual std::int64_t HighestIndex() const { return -1; }
};

// Throws platform::Exception when `selection` names an index past the last entry of the
// directory that `header` describes: before anything of a run is logged or written.
void CheckSelection(const EntrySelection* selection, const Header& header);

// Reads the directory entry after entry and decides what becomes of each. For each data start
// and width it remembers the last entry made as a picture there, and what became of it once it
// is in place, so that an entry naming the same file with the same bytes is never made twice.
class EntryPlanner {
 public:
  // Throws platform::Exception when the directory does not lie inside `source` (CheckDirectory).
  // `selection`, when given, must outlive the planner: the entries it does not take are passed
  // over as if the directory did not hold them.
  EntryPlanner(const Header& header, std::span<const std::uint8_t> source,
               const EntrySelection* selection = nullptr);

  std::int64_t Total() const { return total_; }  // directory entries in all
  bool Done() const { return next_ >= total_; }
  // The next entry the selection takes; nothing when there is none.
  std::optional<PlannedEntry> Next();
  // The pictures missing from the source (past its end, before its start) among the entries
  // the selection passed over so far: a choice of entries never hides what the container lacks.
  const Counts& MissingPassedOver() const { return passedOver_; }

  // What a pixel block at the place of `entry` repeats, once its turn has come: the entry and
  // what became of its picture (nothing: it failed).
  struct Repeat {
    std::int64_t of = -1;
    std::optional<output::PictureOutcome> outcome;
  };
  // For a Repeat entry: the picture it repeats. For a RepeatIfCovered entry: a block made at its
  // place whose outcome its data is known to give (a stream that ends within its data, or one
  // that fails within it or ends early on data at least as long), when there is one; nothing
  // when it must be made itself.
  std::optional<Repeat> RepeatOf(const PlannedEntry& entry) const;

  // What the picture of `entry` (a Picture, or a RepeatIfCovered entry made itself) became once
  // its turn came: its outcome and, for a pixel block, the bytes its stream took.
  void Made(const PlannedEntry& entry, output::PictureOutcome outcome, std::int64_t consumed);
  // The picture of `entry` failed for `error`.
  void Failed(const PlannedEntry& entry, std::exception_ptr error);

 private:
  struct Known {
    std::int64_t by = -1;  // the entry that showed it; -1: nothing known
    std::int64_t bytes = 0;
  };
  struct Place {
    std::int32_t length = 0;    // of the last entry planned as a picture here
    std::int64_t planned = -1;  // that entry
    // The last entry planned as a Picture here whose turn has come, and what it became.
    std::int64_t made = -1;
    std::optional<output::PictureOutcome> outcome;
    // What the pixel blocks made here tell of their stream under other lengths of data:
    Known ends;         // it ends within `bytes` bytes, giving the outcome of `by`
    Known endsEarly;    // data of up to `bytes` bytes ends early
    Known failsWithin;  // data of `bytes` bytes or more fails the same way
    std::optional<output::PictureOutcome> endsOutcome;
  };
  static std::uint64_t KeyOf(const PictureRecord& record);

  const Header& header_;
  std::span<const std::uint8_t> source_;
  const EntrySelection* selection_;
  std::int64_t total_;
  std::int64_t next_ = 0;
  Counts passedOver_;  // its pictures missing alone
  std::unordered_map<std::uint64_t, Place> places_;
};

}  // namespace kelvane::extract
