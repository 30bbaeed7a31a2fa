// The walk over a directory: entries are planned ahead of their turn, their pictures offered to
// the encoder, and each entry handed in directory order to a sink, which puts pictures in place
// (an extraction) or records what became of them (an inspection).
#pragma once

#include <exception>
#include <optional>
#include <stop_token>

#include "extract/encoder_slot.h"
#include "extract/entry_planner.h"
#include "output/picture_output.h"
#include "platform/byte_budget.h"

namespace kelvane::extract {

// What receives the entries of a walk, one at a time, in directory order.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  virtual void Skip(const PlannedEntry& entry) = 0;
  // The picture of `entry` was made: `made` is what became of it. What this throws (a budget
  // the picture does not fit in, a file that cannot be put in place) fails the entry: it comes
  // back through Failed.
  virtual void Made(const PlannedEntry& entry, output::EncodedPicture made) = 0;
  // The picture of `entry` could not be made, whatever raised it: its stream, a budget, a file.
  // Rethrowing `error` ends the walk; returning goes on with the next entry.
  virtual void Failed(const PlannedEntry& entry, std::exception_ptr error) = 0;
  // `entry` repeats entry entry.repeats, whose outcome this was (nothing: it failed).
  virtual void Repeated(const PlannedEntry& entry,
                        std::optional<output::PictureOutcome> outcome) = 0;
};

// Walks every entry that `planner` gives, making pictures with `encoder`, into `sink`. In its
// turn each pixel block is charged to `inflated` for the bytes it inflated to once the sink took
// it, or for those it gave before its stream failed; a picture past the budget fails with
// EInflateBudget, as a walk on one thread would have failed it while inflating. Throws
// ECancelled once `stop` is requested, and what the sink throws.
void Walk(EntryPlanner& planner, EncoderSlot& encoder, EntrySink& sink,
          platform::ByteBudget& inflated, std::stop_token stop);

}  // namespace kelvane::extract
