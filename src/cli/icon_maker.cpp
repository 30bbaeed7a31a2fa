#include "cli/icon_maker.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "kelvane/kelvane.h"
#include "output/icon_file.h"
#include "output/messages.h"
#include "output/picture_output.h"
#include "platform/byte_budget.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

InspectOptions OptionsOf(const Arguments& args, std::stop_token stop) {
  InspectOptions options;
  options.jobs = args.jobs;
  options.choice = args.choice;
  options.budgets = {args.maxOutput, args.maxInflated};
  options.stop = std::move(stop);
  return options;
}

// One picture of the icon: its sides, and the PNG file or the pixels the icon holds of it.
struct Made {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> rgba;
};

struct Sides {
  std::uint32_t width;
  std::uint32_t height;
  auto operator<=>(const Sides&) const = default;
};

// The sides of an entry's picture: a pixel block's width and rows, a stored PNG file's header
// (which `file` is given, when it was read for it).
Sides SidesOf(const Container& container, const Entry& entry, const Budgets& budgets,
              std::vector<std::uint8_t>& file) {
  if (entry.kind != Kind::StoredPng) {
    return {entry.width, static_cast<std::uint32_t>(entry.height.value_or(0))};
  }
  file = container.File(entry.index, budgets);
  const std::optional<output::PictureSize> size = output::StoredPngSize(file);
  if (!size) {
    throw platform::Exception(Error::Code::Picture,
                              FormatText(kIconEntryNoHeader, {std::to_string(entry.index)}));
  }
  return {size->width, size->height};
}

// What the icon holds of an entry's picture of `sides`: its PNG file for a picture of 256
// pixels on a side, else its pixels.
Made PictureOf(const Container& container, const Entry& entry, Sides sides,
               std::vector<std::uint8_t> file, const Budgets& budgets) {
  if (sides.width > output::kLargestIconSide || sides.height > output::kLargestIconSide) {
    throw platform::Exception(
        Error::Code::InvalidArgument,
        FormatText(kIconEntryTooLarge, {std::to_string(entry.index), std::to_string(sides.width),
                                        std::to_string(sides.height)}));
  }
  Made made{sides.width, sides.height, {}, {}};
  if (output::IconHoldsPng(sides.width, sides.height)) {
    made.png = file.empty() ? container.File(entry.index, budgets) : std::move(file);
  } else {
    made.rgba = container.DecodePixels(entry.index, budgets).rgba;
  }
  return made;
}

// Said after the line of what the icon holds: what was left out of it.
void SayLeftOut(std::string& line, std::int64_t count, std::string_view one,
                std::string_view many) {
  if (count == 0) return;
  line += "; ";
  line += count == 1 ? std::string(one) : FormatText(many, {std::to_string(count)});
}

}  // namespace

std::string WriteIcon(const std::filesystem::path& source, const Arguments& args,
                      std::stop_token stop) {
  const std::filesystem::path icon = platform::PathFromText(args.icon);
  platform::CheckReplaceable(icon);
  const Container container = Container::Open(source);
  const InspectOptions options = OptionsOf(args, std::move(stop));
  const Inspection inspection = container.Inspect(options);
  if (inspection.ending) {
    throw platform::Exception(Error::Code::Picture,
                              FormatText(kIconWouldEnd, {std::to_string(inspection.ending->index),
                                                         inspection.ending->reason}));
  }
  // A reader shows one picture of each size (and depth): a second picture of a size is never
  // seen, so the first of each size in directory order is the one kept.
  std::vector<Made> made;
  std::set<Sides> held;
  std::int64_t leftOut = 0;
  std::int64_t sameSize = 0;
  // The icon is one output file: what it holds is charged to the output budget, when one is
  // given, as its pictures are made (a bitmap before its pixels are decoded); and its offsets
  // reach 4 GiB at most.
  platform::ByteBudget iconBytes(args.maxOutput.value_or(0));
  const auto charge = [&](std::uint64_t bytes) {
    iconBytes.Charge(bytes);
    if (iconBytes.Charged() > 0xFFFFFFFFu) {
      throw platform::Exception(Error::Code::Output, std::string(output::kIconTooLarge));
    }
  };
  for (const Entry& entry : inspection.entries) {
    if (entry.action == Action::Repeat) continue;  // the same picture as an earlier entry
    if (entry.action != Action::Write || entry.kind == Kind::Unknown) {
      ++leftOut;
      continue;
    }
    std::vector<std::uint8_t> file;
    const Sides sides = SidesOf(container, entry, options.budgets, file);
    if (held.contains(sides)) {
      ++sameSize;
      continue;
    }
    if (!output::IconHoldsPng(sides.width, sides.height)) {
      charge(output::IconPictureBytes({sides.width, sides.height, {}, {}}));
    }
    made.push_back(PictureOf(container, entry, sides, std::move(file), options.budgets));
    charge(made.back().png.size());
    held.insert(sides);
  }
  if (made.empty())
    throw platform::Exception(Error::Code::InvalidArgument, std::string(kIconNoPicture));
  std::vector<output::IconPicture> pictures;
  std::string sizes;
  for (const Made& m : made) {
    pictures.push_back({m.width, m.height, m.png, m.rgba});
    if (!sizes.empty()) sizes += ", ";
    sizes += std::to_string(m.width) + "x" + std::to_string(m.height);
  }
  platform::WriteWholeFile(icon, output::IconFile(pictures));
  std::string line =
      made.size() == 1 ? FormatText(kIconWrittenOne, {args.icon, sizes})
                       : FormatText(kIconWritten, {args.icon, std::to_string(made.size()), sizes});
  SayLeftOut(line, sameSize, kIconOneSameSize, kIconSameSize);
  SayLeftOut(line, leftOut, kIconOneLeftOut, kIconLeftOut);
  return line;
}

}  // namespace kelvane::cli
