/*
 * Tests a directory entry against the user's lists in turn: its index, whether it holds a picture,
 * its width and kind, and last its file name, which is built only when patterns were given. The
 * highest index named is found apart, without reading an entry.
 */
#include "extract/entry_choice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "extract/picture_name.h"
#include "platform/text.h"

namespace kelvane::extract {
namespace {

bool In(const std::vector<Choice::Range>& ranges, std::int64_t value) {
  return ranges.empty() || std::any_of(ranges.begin(), ranges.end(), [value](const auto& r) {
           return value >= r.first && value <= r.last;
         });
}

}  // namespace

bool ChoiceSelection::Takes(std::int64_t index, const PictureRecord& record) const {
  if (!In(choice_.indices, index)) return false;
  // Chosen by index alone, an entry without a picture is taken too, so this comes before the test
  // of holdsPicture.
  if (choice_.widths.empty() && choice_.kinds.empty() && choice_.names.empty()) return true;
  if (!record.holdsPicture || !In(choice_.widths, record.picture.width)) return false;
  if (!choice_.kinds.empty() && std::find(choice_.kinds.begin(), choice_.kinds.end(),
                                          record.picture.kind) == choice_.kinds.end()) {
    return false;
  }
  if (choice_.names.empty()) return true;
  const std::string name = FileNameOf(record.picture.width, record.dataStart, record.picture.kind);
  return std::any_of(choice_.names.begin(), choice_.names.end(),
                     [&name](const std::string& p) { return platform::MatchesPattern(p, name); });
}

std::int64_t ChoiceSelection::HighestIndex() const {
  const std::vector<Choice::Range>& indices = choice_.indices;
  if (indices.empty()) return -1;
  // Ranges may come in any order and overlap: 3-9 and 5-7 give 9.
  return std::max_element(
             indices.begin(), indices.end(),
             [](const Choice::Range& a, const Choice::Range& b) { return a.last < b.last; })
      ->last;
}

}  // namespace kelvane::extract
