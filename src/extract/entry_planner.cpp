#include "extract/entry_planner.h"

#include <algorithm>
#include <utility>

#include "extract/messages.h"
#include "extract/picture_name.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

EntryPlanner::EntryPlanner(const ContainerHeader& header, std::span<const std::uint8_t> source,
                           const EntrySelection* selection)
    : header_(header),
      source_(source),
      selection_(selection),
      total_(CheckDirectory(header, source)) {}

void CheckSelection(const EntrySelection* selection, const ContainerHeader& header) {
  const std::int64_t highest = selection != nullptr ? selection->HighestIndex() : -1;
  const std::int64_t total = PictureCount(header);
  if (highest < total) return;
  throw platform::Exception(
      total == 0 ? platform::FormatText(kIndexOfNoEntries, {std::to_string(highest)})
                 : platform::FormatText(kIndexPastDirectory,
                                        {std::to_string(highest), std::to_string(total - 1)}));
}

std::string FileNameOf(const PictureRecord& record) {
  const output::Picture& picture = record.picture;
  return FileNameOf(PictureName(picture.width, record.dataStart, picture.kind), picture.kind);
}

EntryReport ReportOf(const PlannedEntry& entry) {
  EntryReport report;
  const PictureRecord& record = entry.record;
  report.index = entry.index;
  report.dataStart = record.dataStart;
  report.dataLength = record.dataLength;
  report.holdsPicture = record.holdsPicture;
  if (!record.holdsPicture) {
    report.action = EntryReport::Action::Skip;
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

void CountMissing(const PictureRecord& record, MissingPictures& missing) {
  if (record.missing == PictureRecord::Missing::PastEnd) ++missing.pastEnd;
  if (record.missing == PictureRecord::Missing::BeforeStart) ++missing.beforeStart;
}

void SetOutcome(EntryReport& report, const output::EncodedPicture& made) {
  report.height = made.height;
  switch (made.outcome) {
    case output::PictureOutcome::Written:
      report.action = EntryReport::Action::Write;
      break;
    case output::PictureOutcome::NoRows:
      report.action = EntryReport::Action::Skip;
      report.reason = platform::FormatText(
          kEntryNoRows, {std::to_string(report.width), std::to_string(made.inflated)});
      break;
    case output::PictureOutcome::NoFile:
      report.action = EntryReport::Action::Nothing;
      report.reason = platform::FormatText(kEntryNothing, {std::to_string(made.inflated)});
      break;
  }
}

EntryReport FailureReportOf(const PlannedEntry& entry, std::exception_ptr error) {
  EntryReport report = ReportOf(entry);
  report.action = EntryReport::Action::Fail;
  try {
    std::rethrow_exception(error);
  } catch (const platform::Exception& e) {
    report.reason = e.Reason().empty() ? e.Message() : e.Reason();
  } catch (const std::exception& e) {
    report.reason = e.what();
  }
  return report;
}

EntryReport RepeatReportOf(const PlannedEntry& entry,
                           std::optional<output::PictureOutcome> outcome) {
  EntryReport report = ReportOf(entry);
  if (!outcome) {
    report.action = EntryReport::Action::Fail;
    report.reason = platform::FormatText(kEntryRepeatsFailure, {std::to_string(entry.repeats)});
  } else if (*outcome == output::PictureOutcome::NoRows) {
    report.action = EntryReport::Action::Skip;
  } else {
    report.action = EntryReport::Action::Repeat;
  }
  return report;
}

std::uint64_t EntryPlanner::KeyOf(const PictureRecord& record) {
  return std::uint64_t{static_cast<std::uint32_t>(record.dataStart)} << 8 | record.picture.width;
}

std::optional<PlannedEntry> EntryPlanner::Next() {
  while (next_ < total_) {
    PlannedEntry entry;
    entry.index = next_++;
    entry.record = ReadPictureRecord(header_, source_, static_cast<std::int32_t>(entry.index));
    if (selection_ != nullptr && !selection_->Takes(entry.index, entry.record)) continue;
    if (!entry.record.holdsPicture) return entry;  // Skip
    const output::Picture& picture = entry.record.picture;
    Place& place = places_[KeyOf(entry.record)];
    if (place.planned >= 0 && place.length == entry.record.dataLength) {
      entry.action = PlannedEntry::Action::Repeat;
      entry.repeats = place.planned;
    } else if (place.planned >= 0 && picture.kind == output::PictureKind::PixelBlock) {
      entry.action = PlannedEntry::Action::RepeatIfCovered;
      entry.repeats = place.planned;
    } else {
      entry.action = PlannedEntry::Action::Picture;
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
  if (entry.action == PlannedEntry::Action::Picture) {
    place.made = entry.index;
    place.outcome = outcome;
  }
  if (entry.record.picture.kind == output::PictureKind::PixelBlock && place.ends.by < 0) {
    place.ends = {entry.index, consumed};
    place.endsOutcome = outcome;
  }
}

void EntryPlanner::Failed(const PlannedEntry& entry, std::exception_ptr error) {
  Place& place = places_[KeyOf(entry.record)];
  if (entry.action == PlannedEntry::Action::Picture) {
    place.made = entry.index;
    place.outcome.reset();
  }
  if (entry.record.picture.kind != output::PictureKind::PixelBlock) return;
  try {
    std::rethrow_exception(error);
  } catch (const output::EDecompressionError& e) {
    using Where = output::EDecompressionError::Where;
    const std::int64_t length = entry.record.dataLength;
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
  if (entry.action == PlannedEntry::Action::Repeat) {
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

EntryRing::EntryRing(std::size_t limit)
    : limit_(std::max<std::size_t>(limit, 1)), entries_(std::min<std::size_t>(64, limit_)) {}

void EntryRing::Push(PlannedEntry entry) {
  if (count_ == entries_.size()) Grow();
  At(count_) = std::move(entry);
  ++count_;
}

PlannedEntry EntryRing::Pop() {
  PlannedEntry entry = std::move(entries_[head_]);
  head_ = (head_ + 1) % entries_.size();
  --count_;
  return entry;
}

void EntryRing::Grow() {
  std::vector<PlannedEntry> grown(std::min(limit_, 2 * entries_.size()));
  for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(At(i));
  entries_ = std::move(grown);
  head_ = 0;
}

}  // namespace kelvane::extract
