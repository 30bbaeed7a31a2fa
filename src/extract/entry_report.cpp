/*
 * Words the missing pictures for a summary, in the singular or the plural.
 */
#include "extract/entry_report.h"

#include "extract/messages.h"
#include "platform/text.h"

namespace kelvane::extract {

std::string DamageText(const Counts& missing) {
  const std::int64_t count = missing.missing();
  if (count == 0) return {};
  const std::string lie = count == 1 ? std::string(kOnePictureLies)
                                     : platform::FormatText(kPicturesLie, {std::to_string(count)});
  // One picture before the start rules out the cut-short wording, even when others lie past the
  // end.
  return platform::FormatText(missing.beforeStart == 0 ? kCutShort : kPicturesOutside, {lie});
}

}  // namespace kelvane::extract
