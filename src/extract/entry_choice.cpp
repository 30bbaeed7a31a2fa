/*
 * Decides whether an entry passes the lists of indices, widths and kinds, testing the index first
 * and the picture only when a width or kind was asked for.
 */
#include "extract/entry_choice.h"

#include <algorithm>

namespace kelvane::extract {
namespace {

bool In(const std::vector<EntryChoice::Range>& ranges, std::int64_t value) {
  return ranges.empty() || std::any_of(ranges.begin(), ranges.end(), [value](const auto& r) {
           return value >= r.first && value <= r.last;
         });
}

}  // namespace

bool EntryChoice::Takes(std::int64_t index, const PictureRecord& record) const {
  if (!In(indices, index)) return false;
  // Must come before the picture test: with indices alone, an entry that holds no picture is still
  // taken.
  if (widths.empty() && kinds.empty()) return true;
  if (!record.holdsPicture || !In(widths, record.picture.width)) return false;
  return kinds.empty() || std::find(kinds.begin(), kinds.end(), record.picture.kind) != kinds.end();
}

std::int64_t EntryChoice::HighestIndex() const {
  if (indices.empty()) return -1;
  return std::max_element(indices.begin(), indices.end(),
                          [](const Range& a, const Range& b) { return a.last < b.last; })
      ->last;
}

}  // namespace kelvane::extract
