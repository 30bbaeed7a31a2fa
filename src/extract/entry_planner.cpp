/*
 * Goes through the directory once and remembers, for each data start and width, what was planned
 * there and what came of it, so that the same bytes need not be worked on twice. Next chooses a
 * step from earlier plans alone, which lets planning run ahead of the making. Made or Failed
 * records a result when the entry's turn comes, and RepeatOf reads it, so results must be recorded
 * before a later entry at that place asks.
 */
#include "extract/entry_planner.h"

#include <algorithm>
#include <utility>

#include "extract/messages.h"
#include "extract/picture_name.h"
#include "extract/reports.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

EntryPlanner::EntryPlanner(const Header& header, std::span<const std::uint8_t> source,
                           const EntrySelection* selection)
    : header_(header),
      source_(source),
      selection_(selection),
      total_(CheckDirectory(header, source)) {}

void CheckSelection(const EntrySelection* selection, const Header& header) {
  // Without a selection -1 stands in, which passes even an empty directory; with 5 entries, 4
  // passes and 5 throws.
  const std::int64_t highest = selection != nullptr ? selection->HighestIndex() : -1;
  const std::int64_t total = PictureCount(header);
  if (highest < total) return;
  throw platform::Exception(
      Error::Code::InvalidArgument,
      total == 0 ? platform::FormatText(kIndexOfNoEntries, {std::to_string(highest)})
                 : platform::FormatText(kIndexPastDirectory,
                                        {std::to_string(highest), std::to_string(total - 1)}));
}

// The start goes through 32 unsigned bits so that a negative one cannot spread its sign over the
// key. The low 8 bits hold the width: start 2 and width 16 give 528.
std::uint64_t EntryPlanner::KeyOf(const PictureRecord& record) {
  return std::uint64_t{static_cast<std::uint32_t>(record.dataStart)} << 8 | record.picture.width;
}

std::optional<PlannedEntry> EntryPlanner::Next() {
  while (next_ < total_) {
    PlannedEntry entry;
    entry.index = next_++;
    entry.record = ReadPictureRecord(header_, source_, static_cast<std::int32_t>(entry.index));
    if (selection_ != nullptr && !selection_->Takes(entry.index, entry.record)) {
      CountMissing(entry.record, passedOver_);
      continue;
    }
    if (!entry.record.holdsPicture) return entry;  // Skip
    const output::Picture& picture = entry.record.picture;
    Place& place = places_[KeyOf(entry.record)];
    // Of pixel blocks of 100, 120 and 120 bytes at one place, the first is a Picture and both
    // others RepeatIfCovered, since only a Picture updates length and planned. Other kinds become
    // a new Picture when the length changes.
    if (place.planned >= 0 && place.length == entry.record.dataLength) {
      entry.step = PlannedEntry::Step::Repeat;
      entry.repeats = place.planned;
    } else if (place.planned >= 0 && picture.kind == Kind::PixelBlock) {
      entry.step = PlannedEntry::Step::RepeatIfCovered;
      entry.repeats = place.planned;
    } else {
      entry.step = PlannedEntry::Step::Picture;
      place.length = entry.record.dataLength;
      place.planned = entry.index;
    }
    return entry;
  }
  return std::nullopt;
}

void EntryPlanner::Made(const PlannedEntry& entry, output::PictureOutcome outcome,
                        std::int64_t consumed) {
  Place& place = places_[KeyOf(entry.record)];
  // A RepeatIfCovered entry made itself leaves `made` alone: later Repeat entries still look for
  // the Picture they name.
  if (entry.step == PlannedEntry::Step::Picture) {
    place.made = entry.index;
    place.outcome = outcome;
  }
  if (entry.record.picture.kind == Kind::PixelBlock && place.ends.by < 0) {
    place.ends = {entry.index, consumed};
    place.endsOutcome = outcome;
  }
}

void EntryPlanner::Failed(const PlannedEntry& entry, std::exception_ptr error) {
  Place& place = places_[KeyOf(entry.record)];
  if (entry.step == PlannedEntry::Step::Picture) {
    place.made = entry.index;
    place.outcome.reset();
  }
  if (entry.record.picture.kind != Kind::PixelBlock) return;
  try {
    std::rethrow_exception(error);
  } catch (const output::EDecompressionError& e) {
    using Where = output::EDecompressionError::Where;
    const std::int64_t length = entry.record.dataLength;
    // The longest early end and the shortest failing prefix settle the most lengths: after early
    // ends at 100 and 150 bytes, 150 is kept, which also answers for a block of 120.
    if (e.Failure() == Where::EndsEarly && length > place.endsEarly.bytes) {
      place.endsEarly = {entry.index, length};
    } else if (e.Failure() == Where::FailsWithin &&
               (place.failsWithin.by < 0 || e.Consumed() < place.failsWithin.bytes)) {
      place.failsWithin = {entry.index, e.Consumed()};
    }
  } catch (...) {
    // A failure that is not the stream's own (memory, a budget) tells nothing of it.
  }
}

std::optional<EntryPlanner::Repeat> EntryPlanner::RepeatOf(const PlannedEntry& entry) const {
  const auto found = places_.find(KeyOf(entry.record));
  if (entry.step == PlannedEntry::Step::Repeat) {
    // No picture was planned at this place between `repeats` and this entry (else this entry
    // would repeat that one), so the last picture made here is the one it repeats.
    if (found == places_.end() || found->second.made != entry.repeats) {
      return Repeat{entry.repeats, std::nullopt};
    }
    return Repeat{entry.repeats, found->second.outcome};
  }
  if (found == places_.end()) return std::nullopt;
  const Place& place = found->second;
  const std::int64_t length = entry.record.dataLength;
  // A stream that ended after 80 bytes gives the same picture from 90 bytes of data, but this says
  // nothing of 70.
  if (place.ends.by >= 0 && place.ends.bytes <= length) {
    return Repeat{place.ends.by, place.endsOutcome};
  }
  if (place.endsEarly.by >= 0 && length <= place.endsEarly.bytes) {
    return Repeat{place.endsEarly.by, std::nullopt};
  }
  if (place.failsWithin.by >= 0 && length >= place.failsWithin.bytes) {
    return Repeat{place.failsWithin.by, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace kelvane::extract
