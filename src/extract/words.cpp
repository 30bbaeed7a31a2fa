/*
 * Turns kinds, actions, counts and places into the text shown to users, and composes the final
 * error message from them. The functions keep no state; KindNamed reads back what KindName writes,
 * as both go through KindWord.
 */
#include "extract/words.h"

#include "extract/messages.h"
#include "output/inflater.h"
#include "platform/text.h"

// The vocabulary's words, defined here, in the layer whose messages hold them.
namespace kelvane {
// Being inline, it lets callers write kelvane::KindName while the symbols carry v1.
inline namespace v1 {
namespace {

using namespace extract;

// KindNamed finds only kinds listed here, so a new Kind must be added here as well as in KindWord.
constexpr Kind kKinds[] = {Kind::StoredPng, Kind::PixelBlock, Kind::Unknown};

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

}  // namespace

std::string KindName(Kind kind) {
  return std::string(KindWord(kind));
}

// The match is exact. The word for Unknown gives Kind::Unknown, while a word that belongs to no
// kind gives nothing.
std::optional<Kind> KindNamed(std::string_view name) {
  for (const Kind kind : kKinds) {
    if (KindWord(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string ActionName(Action action) {
  return std::string(ActionWord(action));
}

// Zero takes the plural words. `count` must not be negative: the cast would turn -1 into
// 18446744073709551615.
std::string Counted(std::int64_t count, const CountWords& words) {
  return platform::FormatText(count == 1 ? words.one : words.many,
                              {platform::GroupedThousands(static_cast<std::uint64_t>(count))});
}

std::string EntryPlace(const Entry& report) {
  const std::string at = std::to_string(report.index);
  const std::string start = std::to_string(report.dataStart);
  if (!report.holdsPicture) return platform::FormatText(kEntryPlace, {at, start});
  return platform::FormatText(kEntryPlaceWithWidth, {at, start, std::to_string(report.width)});
}

}  // namespace v1
}  // namespace kelvane

namespace kelvane::extract {

// The place is added only when both hold: the error is a decompression error and `failed` is
// given. The pointer form of dynamic_cast yields null for other errors instead of throwing.
std::string ErrorText(const platform::Exception& error, const std::optional<Entry>& failed) {
  if (failed && dynamic_cast<const output::EDecompressionError*>(&error) != nullptr) {
    return error.Message() + " (" + EntryPlace(*failed) + ": " + failed->reason + ")";
  }
  return platform::TextWithReason(error);
}

}  // namespace kelvane::extract
