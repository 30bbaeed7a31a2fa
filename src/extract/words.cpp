/*
 * Gives kinds, actions and places their words, and turns a kind's word back into the kind.
 * KindOfWord compares against what KindWord returns, so both directions share one spelling.
 */
#include "extract/words.h"

#include "extract/messages.h"
#include "output/inflater.h"
#include "platform/text.h"

namespace kelvane::extract {
namespace {

// The kinds KindOfWord tries. One left out here would still have a word, but could not be found by
// it.
constexpr output::PictureKind kKinds[] = {
    output::PictureKind::StoredPng, output::PictureKind::PixelBlock, output::PictureKind::Unknown};

}  // namespace

std::string_view KindWord(output::PictureKind kind) {
  switch (kind) {
    case output::PictureKind::StoredPng:
      return kKindPng;
    case output::PictureKind::PixelBlock:
      return kKindBlock;
    case output::PictureKind::Unknown:
      // Unknown goes on to the last return, which also answers a value outside the enumeration.
      break;
  }
  return kKindUnknown;
}

std::optional<output::PictureKind> KindOfWord(std::string_view word) {
  for (const output::PictureKind kind : kKinds) {
    if (KindWord(kind) == word) return kind;
  }
  return std::nullopt;
}

std::string_view ActionWord(EntryReport::Action action) {
  switch (action) {
    case EntryReport::Action::Write:
      return kActionWrite;
    case EntryReport::Action::Skip:
      return kActionSkip;
    case EntryReport::Action::Repeat:
      return kActionRepeat;
    case EntryReport::Action::Nothing:
      return kActionNothing;
    case EntryReport::Action::Fail:
      break;
  }
  return kActionFail;
}

std::string EntryPlace(const EntryReport& report) {
  const std::string at = std::to_string(report.index);
  const std::string start = std::to_string(report.dataStart);
  if (!report.holdsPicture) return platform::FormatText(kEntryPlace, {at, start});
  return platform::FormatText(kEntryPlaceWithWidth, {at, start, std::to_string(report.width)});
}

std::string ErrorText(const platform::Exception& error, const std::optional<EntryReport>& failed) {
  std::string text = error.Message();
  // For a decompression error the place and reason come from the report, and error.Reason() is not
  // used. Without a report it is treated like any other error.
  if (failed && dynamic_cast<const output::EDecompressionError*>(&error) != nullptr) {
    text += " (" + EntryPlace(*failed) + ": " + failed->reason + ")";
  } else if (!error.Reason().empty()) {
    text += " (" + error.Reason() + ")";
  }
  return text;
}

}  // namespace kelvane::extract
