// The entries a user chose by their index, and by their picture's width and kind.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "extract/entry_planner.h"
#include "output/picture_kind.h"

namespace kelvane::extract {

// An entry is taken when it passes every list that was given; an empty list passes every entry.
// Indices and widths are inclusive ranges ("7-9" is 7, 8 and 9). A choice of widths or kinds
// takes entries that hold a picture only.
struct EntryChoice final : EntrySelection {
  struct Range {
    std::int64_t first;
    std::int64_t last;
  };
  std::vector<Range> indices;
  std::vector<Range> widths;
  std::vector<output::PictureKind> kinds;

  // Whether no list was given: every entry is taken.
  bool TakesAll() const { return indices.empty() && widths.empty() && kinds.empty(); }
  bool Takes(std::int64_t index, const PictureRecord& record) const override;
  std::int64_t HighestIndex() const override;
};

}  // namespace kelvane::extract
