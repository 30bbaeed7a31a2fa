#include "extract/words.h"

#include "extract/messages.h"
#include "output/inflater.h"
#include "platform/text.h"

namespace kelvane::extract {
namespace {

constexpr Kind kKinds[] = {Kind::StoredPng, Kind::PixelBlock, Kind::Unknown};

}  // namespace

std::string_view KindWord(Kind kind) {
  switch (kind) {
    case Kind::StoredPng:
      return kKindPng;
    case Kind::PixelBlock:
      return kKindBlock;
    case Kind::Unknown:
      break;
  }
  return kKindUnknown;
}

std::optional<Kind> KindOfWord(std::string_view word) {
  for (const Kind kind : kKinds) {
    if (KindWord(kind) == word) return kind;
  }
  return std::nullopt;
}

std::string_view ActionWord(Action action) {
  switch (action) {
    case Action::Write:
      return kActionWrite;
    case Action::Skip:
      return kActionSkip;
    case Action::Repeat:
      return kActionRepeat;
    case Action::Nothing:
      return kActionNothing;
    case Action::Fail:
      break;
  }
  return kActionFail;
}

std::string EntryPlace(const Entry& report) {
  const std::string at = std::to_string(report.index);
  const std::string start = std::to_string(report.dataStart);
  if (!report.holdsPicture) return platform::FormatText(kEntryPlace, {at, start});
  return platform::FormatText(kEntryPlaceWithWidth, {at, start, std::to_string(report.width)});
}

std::string ErrorText(const platform::Exception& error, const std::optional<Entry>& failed) {
  std::string text = error.Message();
  if (failed && dynamic_cast<const output::EDecompressionError*>(&error) != nullptr) {
    text += " (" + EntryPlace(*failed) + ": " + failed->reason + ")";
  } else if (!error.Reason().empty()) {
    text += " (" + error.Reason() + ")";
  }
  return text;
}

}  // namespace kelvane::extract
