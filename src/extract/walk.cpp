#include "extract/walk.h"

#include <algorithm>
#include <utility>

#include "extract/reports.h"
#include "platform/exceptions.h"

namespace kelvane::extract {
namespace {

// Planned entries waiting for their turn, in directory order, at most `limit` of them. The ring
// grows (by doubling) only as far as it is filled, so that millions of skipped entries cost no
// allocation each.
class EntryRing {
 public:
  explicit EntryRing(std::size_t limit);
  bool Full() const { return count_ == limit_; }
  bool Empty() const { return count_ == 0; }
  void Push(PlannedEntry entry);
  PlannedEntry Pop();

 private:
  PlannedEntry& At(std::size_t i) { return entries_[(head_ + i) % entries_.size()]; }
  void Grow();

  std::size_t limit_;
  std::vector<PlannedEntry> entries_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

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
    if (entry->step == PlannedEntry::Step::Skip && ahead.Empty()) {
      sink.Skip(*entry);
      if (stop.stop_requested()) throw platform::ECancelled();
      continue;
    }
    if (entry->step == PlannedEntry::Step::Picture) encoder.Offer(JobOf(*entry));
    ahead.Push(std::move(*entry));
  }
}

// Takes the picture of `entry` from the encoder and hands it, or its failure, to the sink: one
// path for every failure, whatever raised it.
void MakeInTurn(const PlannedEntry& entry, EntryPlanner& planner, EncoderSlot& encoder,
                EntrySink& sink, platform::ByteBudget& inflated) {
  std::exception_ptr error;
  try {
    output::EncodedPicture made = encoder.Take(entry.index);
    // The order of a walk on one thread, which fails a picture past the budget of inflated
    // bytes while inflating it, before its file is written; and whose inflation counts only
    // once its file is in place, as a picture whose file fails is never charged there.
    const auto bytes = static_cast<std::uint64_t>(made.inflated);
    inflated.CheckFits(bytes);
    const output::PictureOutcome outcome = made.outcome;
    const std::int64_t consumed = made.consumed;
    sink.Made(entry, std::move(made));
    inflated.Charge(bytes);
    planner.Made(entry, outcome, consumed);
    return;
  } catch (const platform::ECancelled&) {
    throw;
  } catch (const output::EDecompressionError& e) {
    error = std::current_exception();
    // What a stream gave before it failed was inflated all the same.
    try {
      inflated.Charge(static_cast<std::uint64_t>(e.Inflated()));
    } catch (const platform::EInflateBudget&) {
      error = std::current_exception();
    }
  } catch (...) {
    error = std::current_exception();
  }
  planner.Failed(entry, error);
  sink.Failed(entry, error);
}

// `entry`, to be reported as repeating `repeat`.
PlannedEntry Repeating(const PlannedEntry& entry, const EntryPlanner::Repeat& repeat) {
  PlannedEntry repeating = entry;
  repeating.repeats = repeat.of;
  return repeating;
}

void TakeInTurn(const PlannedEntry& entry, EntryPlanner& planner, EncoderSlot& encoder,
                EntrySink& sink, platform::ByteBudget& inflated) {
  switch (entry.step) {
    case PlannedEntry::Step::Skip:
      sink.Skip(entry);
      return;
    case PlannedEntry::Step::Repeat:
    case PlannedEntry::Step::RepeatIfCovered:
      if (const std::optional<EntryPlanner::Repeat> repeat = planner.RepeatOf(entry)) {
        sink.Repeated(Repeating(entry, *repeat), repeat->outcome);
        return;
      }
      encoder.Offer(JobOf(entry));
      break;
    case PlannedEntry::Step::Picture:
      break;
  }
  MakeInTurn(entry, planner, encoder, sink, inflated);
}

}  // namespace

void Walk(EntryPlanner& planner, EncoderSlot& encoder, EntrySink& sink,
          platform::ByteBudget& inflated, std::stop_token stop) {
  EntryRing ahead(static_cast<std::size_t>(
      std::clamp<std::int64_t>(planner.Total(), 1, static_cast<std::int64_t>(kMaxEntriesAhead))));
  for (;;) {
    if (stop.stop_requested()) throw platform::ECancelled();
    PlanAhead(planner, encoder, ahead, sink, stop);
    if (ahead.Empty()) return;
    TakeInTurn(ahead.Pop(), planner, encoder, sink, inflated);
  }
}

}  // namespace kelvane::extract
