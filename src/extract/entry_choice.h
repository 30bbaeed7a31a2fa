// The entries a user chose (the vocabulary's Choice: by their index, and by their picture's width
// and kind), as the planner asks for them.
#pragma once

#include <cstdint>

#include "extract/entry_planner.h"
#include "kelvane/types.h"

namespace kelvane::extract {

// Whether no list of `choice` was given: every entry is taken.
inline bool TakesAll(const Choice& choice) {
  return choice.indices.empty() && choice.widths.empty() && choice.kinds.empty() &&
         choice.names.empty();
}

// An entry is taken when it passes every list that was given; an empty list passes every entry.
// Indices and widths are inclusive ranges ("7-9" is 7, 8 and 9), names shell patterns on the
// picture's file name. A choice of widths, kinds or names takes entries that hold a picture only.
// `choice` must outlive it.
class ChoiceSelection final : public EntrySelection {
 public:
  explicit ChoiceSelection(const Choice& choice) : choice_(choice) {}
  const Choice& choice() const { return choice_; }
  bool Takes(std::int64_t index, const PictureRecord& record) const override;
  std::int64_t HighestIndex() const override;

 private:
  const Choice& choice_;
};

}  // namespace kelvane::extract
