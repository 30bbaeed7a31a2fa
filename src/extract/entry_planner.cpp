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

void EntryPlanner::Made(const PlannedEntry& entry, std::optional<output::PictureOutcome> outcome,
                        std::int64_t consumed) {
  Place& place = places_[KeyOf(entry.record)];
  place.made = entry.index;
  place.outcome = outcome;
  place.consumed = outcome ? consumed : -1;
}

// No picture was planned at this place between `repeats` and this entry (else this entry would
// repeat that one), so the last picture made here is the one it repeats.
std::optional<output::PictureOutcome> EntryPlanner::OutcomeOf(const PlannedEntry& entry) const {
  const auto place = places_.find(KeyOf(entry.record));
  if (place == places_.end() || place->second.made != entry.repeats) return std::nullopt;
  return place->second.outcome;
}

bool EntryPlanner::Covered(const PlannedEntry& entry) const {
  const auto place = places_.find(KeyOf(entry.record));
  return place != places_.end() && place->second.made == entry.repeats && place->second.outcome &&
         place->second.consumed >= 0 && place->second.consumed <= entry.record.dataLength;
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
