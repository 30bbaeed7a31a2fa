#include "extract/walk.h"

#include <algorithm>
#include <utility>

#include "platform/exceptions.h"

namespace kelvane::extract {
namespace {

// How far the walk may plan ahead of the entry whose turn it is: entries in all, whatever their
// action.
constexpr std::size_t kMaxEntriesAhead = 65536;

PictureJob JobOf(const PlannedEntry& entry) {
  return {entry.index, entry.record.picture, FileNameOf(entry.record)};
}

// Plans entries while there is room, offering their pictures to the encoder. An entry that holds
// no picture, planned when nothing waits before it, is through at once: its turn has come.
void PlanAhead(EntryPlanner& planner, EncoderSlot& encoder, EntryRing& ahead, EntrySink& sink,
               const std::stop_token& stop) {
  while (!planner.Done() && !ahead.Full() && encoder.HasRoom()) {
    std::optional<PlannedEntry> entry = planner.Next();
    if (!entry) return;
    if (entry->action == PlannedEntry::Action::Skip && ahead.Empty()) {
      sink.Skip(*entry);
      if (stop.stop_requested()) throw platform::ECancelled();
      continue;
    }
    if (entry->action == PlannedEntry::Action::Picture) encoder.Offer(JobOf(*entry));
    ahead.Push(std::move(*entry));
  }
}

// Takes the picture of `entry` from the encoder and hands it, or its failure, to the sink.
void MakeInTurn(const PlannedEntry& entry, EntryPlanner& planner, EncoderSlot& encoder,
                EntrySink& sink) {
  std::optional<output::EncodedPicture> made;
  try {
    made.emplace(encoder.Take(entry.index));
  } catch (const platform::ECancelled&) {
    throw;
  } catch (...) {
    if (entry.action == PlannedEntry::Action::Picture) planner.Made(entry, std::nullopt, -1);
    sink.Failed(entry, std::current_exception());
    return;
  }
  const output::PictureOutcome outcome = made->outcome;
  const std::int64_t consumed = made->consumed;
  sink.Made(entry, std::move(*made));
  if (entry.action == PlannedEntry::Action::Picture) planner.Made(entry, outcome, consumed);
}

void TakeInTurn(const PlannedEntry& entry, EntryPlanner& planner, EncoderSlot& encoder,
                EntrySink& sink) {
  switch (entry.action) {
    case PlannedEntry::Action::Skip:
      sink.Skip(entry);
      return;
    case PlannedEntry::Action::Repeat:
      sink.Repeated(entry, planner.OutcomeOf(entry));
      return;
    case PlannedEntry::Action::RepeatIfCovered:
      if (planner.Covered(entry)) {
        sink.Repeated(entry, planner.OutcomeOf(entry));
        return;
      }
      encoder.Offer(JobOf(entry));
      break;
    case PlannedEntry::Action::Picture:
      break;
  }
  MakeInTurn(entry, planner, encoder, sink);
}

}  // namespace

void Walk(EntryPlanner& planner, EncoderSlot& encoder, EntrySink& sink, std::stop_token stop) {
  EntryRing ahead(static_cast<std::size_t>(
      std::clamp<std::int64_t>(planner.Total(), 1, static_cast<std::int64_t>(kMaxEntriesAhead))));
  for (;;) {
    if (stop.stop_requested()) throw platform::ECancelled();
    PlanAhead(planner, encoder, ahead, sink, stop);
    if (ahead.Empty()) return;
    TakeInTurn(ahead.Pop(), planner, encoder, sink);
  }
}

}  // namespace kelvane::extract
