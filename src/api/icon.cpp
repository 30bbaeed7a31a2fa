// The library's icon file of a container's pictures: over the container's own calls (its
// inspection, an entry's file and pixels) and the icon writer of output/.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/errors.h"
#include "api/messages.h"
#include "kelvane/kelvane.h"
#include "output/icon_file.h"
#include "output/messages.h"
#include "output/picture_output.h"
#include "platform/byte_budget.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane {
inline namespace v1 {
namespace {

using platform::FormatText;

// One picture of the icon: its sides, and the PNG file or the pixels the icon holds of it.
struct Made {
  IconSize size;
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> rgba;
};

struct SmallerSize {
  bool operator()(const IconSize& a, const IconSize& b) const {
    return std::pair(a.width, a.height) < std::pair(b.width, b.height);
  }
};

// The sides of an entry's picture: a pixel block's width and rows, a stored PNG file's header
// (which `file` is given, when it was read for it).
IconSize SizeOf(const Container& container, const Entry& entry, const Budgets& budgets,
                std::vector<std::uint8_t>& file) {
  if (entry.kind != Kind::StoredPng) {
    return {entry.width, static_cast<std::uint32_t>(entry.height.value_or(0))};
  }
  file = container.File(entry.index, budgets);
  const std::optional<output::PictureSize> size = output::StoredPngSize(file);
  if (!size) {
    throw Error(Error::Code::Picture,
                FormatText(api::kIconEntryNoHeader, {std::to_string(entry.index)}));
  }
  return {size->width, size->height};
}

// What the icon holds of an entry's picture of `size` (CheckSides passed): its PNG file for a
// picture of 256 pixels on a side, else its pixels.
// Refuses a picture larger than an icon holds, before anything of it is charged or made.
void CheckSides(const Entry& entry, IconSize size, const IconOptions& options) {
  if (size.width <= output::kLargestIconSide && size.height <= output::kLargestIconSide) return;
  std::string message = FormatText(
      api::kIconEntryTooLarge,
      {std::to_string(entry.index), std::to_string(size.width), std::to_string(size.height)});
  if (!options.tooLargeHint.empty()) message += " " + options.tooLargeHint;
  throw Error(Error::Code::InvalidArgument, message);
}

Made PictureOf(const Container& container, const Entry& entry, IconSize size,
               std::vector<std::uint8_t> file, const IconOptions& options) {
  const Budgets& budgets = options.look.budgets;
  Made made{size, {}, {}};
  if (output::IconHoldsPng(size.width, size.height)) {
    made.png = file.empty() ? container.File(entry.index, budgets) : std::move(file);
  } else {
    made.rgba = container.DecodePixels(entry.index, budgets).rgba;
  }
  return made;
}

}  // namespace

Icon MakeIcon(const Container& container, const IconOptions& options) {
  const Inspection inspection = container.Inspect(options.look);
  try {
    if (inspection.ending) {
      throw Error(Error::Code::Picture,
                  FormatText(api::kIconWouldEnd, {std::to_string(inspection.ending->index),
                                                  inspection.ending->reason}));
    }
    // A reader shows one picture of each size (and depth): a second picture of a size is never
    // seen, so the first of each size in directory order is the one kept.
    Icon icon;
    std::vector<Made> made;
    std::set<IconSize, SmallerSize> held;
    // The icon is one output file: what it holds is charged to the output budget, when one is
    // given, as its pictures are made (a bitmap before its pixels are decoded); and its offsets
    // reach 4 GiB at most.
    platform::ByteBudget iconBytes(options.look.budgets.maxOutputBytes.value_or(0));
    const auto charge = [&](std::uint64_t bytes) {
      iconBytes.Charge(bytes);
      if (iconBytes.Charged() > 0xFFFFFFFFu) {
        throw Error(Error::Code::Output, std::string(output::kIconTooLarge));
      }
    };
    for (const Entry& entry : inspection.entries) {
      if (entry.action == Action::Repeat) continue;  // the same picture as an earlier entry
      if (entry.action != Action::Write || entry.kind == Kind::Unknown) {
        ++icon.withoutPicture;
        continue;
      }
      std::vector<std::uint8_t> file;
      const IconSize size = SizeOf(container, entry, options.look.budgets, file);
      if (held.contains(size)) {
        ++icon.sameSize;
        continue;
      }
      CheckSides(entry, size, options);
      if (!output::IconHoldsPng(size.width, size.height)) {
        charge(output::IconPictureBytes({size.width, size.height, {}, {}}));
      }
      made.push_back(PictureOf(container, entry, size, std::move(file), options));
      charge(made.back().png.size());
      held.insert(size);
    }
    if (made.empty()) throw Error(Error::Code::InvalidArgument, std::string(api::kIconNoPicture));
    std::vector<output::IconPicture> pictures;
    for (const Made& m : made) {
      pictures.push_back({m.size.width, m.size.height, m.png, m.rgba});
      icon.sizes.push_back(m.size);
    }
    icon.file = output::IconFile(pictures);
    return icon;
  } catch (...) {
    api::ThrowAsError();
  }
}

}  // namespace v1
}  // namespace kelvane
